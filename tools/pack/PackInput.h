#pragma once
// What both layouts' writers share: the files to pack, read back safely, and the temporary
// files beside the output that become the archive or vanish.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveIntegrity.h"
#include "ArchiveWriter.h"

namespace archive::pack {

std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);

struct Item {
    std::string name;  // stored name, UTF-8
    std::string raw;   // stored name as the layout stores it; the sort key
    std::filesystem::path path;
    std::string shown;  // the local path for messages
    int64_t size = 0;
    size_t source = 0;  // which FOLDER=DIR pair, to keep the order of equal names stable
    size_t block = 0;   // index of the item whose data block this one uses
};

// Every regular file under each DIR. Errors name the folder or file that could not be read.
std::vector<Item> Collect(const PackOptions& options, PackResult& result);

// Adds a warning for every item whose target an earlier item already had.
void WarnDuplicateTargets(const std::vector<Item>& items, PackResult& result);

// Reads a file in chunks, handing each chunk to `sink`. Fails when the file cannot be read or
// does not hold exactly `size` bytes any more (it changed since it was listed).
template <typename Sink>
bool ReadWhole(const Item& item, std::vector<char>& buffer, std::string& error, Sink&& sink) {
    std::ifstream in(item.path, std::ios::binary);
    if (!in) {
        error = "cannot be opened for reading";
        return false;
    }
    int64_t left = item.size;
    while (left > 0) {
        const auto want = static_cast<std::streamsize>(std::min<int64_t>(left, buffer.size()));
        in.read(buffer.data(), want);
        if (in.gcount() != want) {
            error = "changed while packing: shorter than the " + std::to_string(item.size) +
                    " bytes it had";
            return false;
        }
        sink(buffer.data(), static_cast<size_t>(want));
        left -= want;
    }
    if (in.peek() != std::ifstream::traits_type::eof()) {
        error =
            "changed while packing: longer than the " + std::to_string(item.size) + " bytes it had";
        return false;
    }
    return true;
}

// Points every item whose content equals an earlier item's at that item's block. Candidates
// are grouped by size and a hash, then compared byte for byte: a hash collision never merges
// two different files.
void Deduplicate(std::vector<Item>& items, PackResult& result, std::vector<char>& buffer);

// Removes the temporary file unless the archive was moved into place.
class TempFile {
  public:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!kept_) {
            std::error_code ec;
            std::filesystem::remove(path_, ec);
        }
    }
    const std::filesystem::path& path() const { return path_; }
    void Keep() { kept_ = true; }

  private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// A fresh name beside the output, "<output>.<random hex>.part".
std::filesystem::path TempNameBeside(const std::filesystem::path& output);

// The archive as it is written: a temporary file beside the output, every byte hashed for the
// trailer and, when signing, for the signature; it takes the output's place when finished.
class ArchiveOut {
  public:
    explicit ArchiveOut(const PackOptions& options);
    // False, with the error, when the temporary file cannot be made.
    bool Open(PackResult& result);
    void Put(const void* data, size_t size);
    bool Good() const { return static_cast<bool>(out_); }
    // Appends the signature record over every byte put so far; false, with the error, when
    // signing failed.
    bool PutSignatureRecord(PackResult& result);
    // The hash of every byte put so far, for the trailer.
    Hash128::Digest Digest() const { return hash128_.Result(); }
    // Appends `trailer`, closes the file and puts it in the output's place.
    bool Finish(const std::string& trailer, PackResult& result);

  private:
    const PackOptions& options_;
    TempFile temp_;
    std::ofstream out_;
    Hash128 hash128_;
    std::unique_ptr<Sha256> sha256_;
};

}  // namespace archive::pack
