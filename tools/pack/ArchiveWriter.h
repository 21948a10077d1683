#pragma once
// Builds an update archive of either layout from folders on disk. Every rule the reader
// depends on is checked before a byte is written; the archive appears under its name only
// when it is complete.
// Paths are UTF-8. File access is standard C++ (std::filesystem), so this runs on the build
// servers and on Windows alike.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveSignature.h"

namespace archive {

// FOLDER=DIR: every regular file under `dir` becomes "<folder>\<path relative to dir>".
struct PackSource {
    std::string folder;  // written as given, typically a macro such as %InstallDir%
    std::string dir;     // local directory
};

struct PackProgress {
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int filesDone = 0;
    int filesTotal = 0;
};

// Format 2 (ArchiveFormat2.h) unless asked otherwise; format 1 stays byte for byte as it was.
inline constexpr int kDefaultFormat = 2;
// zstd's level 19, with long-distance matching over a 2^27 window (Format2Compression): near
// xz's size at a packing speed of a few MB/s per core.
inline constexpr int kDefaultLevel = 19;

struct PackOptions {
    std::vector<PackSource> sources;
    std::string output;
    int format = kDefaultFormat;
    int level = kDefaultLevel;  // format 2's zstd level
    bool dedupe = false;        // identical contents share one data block (always so in format 2)
    bool integrity = true;      // declare and append the integrity record (ArchiveIntegrity.h);
                                // format 2 always carries its own
    // With a signer the signature record (ArchiveSignature.h) goes before the integrity
    // record, naming `version`; it needs the integrity record.
    const SignatureSigner* signer = nullptr;
    std::string version;
    std::function<void(const PackProgress&)> progress;  // called while blocks are written
};

// One refusal or warning. `file` is the local file or folder concerned; empty when the
// message is about the archive as a whole.
struct PackMessage {
    std::string file;
    std::string text;
};

struct PackResult {
    bool written = false;
    std::vector<PackMessage> errors;  // when not empty, nothing was written
    std::vector<PackMessage> warnings;
    int entries = 0;
    int blocks = 0;            // data blocks written (fewer than entries when shared)
    int64_t contentBytes = 0;  // sum of the entries' sizes
    int64_t archiveBytes = 0;
    int64_t savedBytes = 0;  // content not written twice thanks to dedupe
};

PackResult PackArchive(const PackOptions& options);

}  // namespace archive
