#pragma once
// What can be wrong with an update archive, as data: the writer refuses on these findings,
// and `dtool list` / `dtool verify` print them (as text or JSON) from the same records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ArchiveFormat2.h"
#include "ArchiveIntegrity.h"
#include "ArchiveSignature.h"
#include "TargetKey.h"

class SysFile;

namespace archive {

enum class Severity { Warning, Error };

enum class FindingKind {
    // The archive as a whole.
    NoEntryCount,     // shorter than the 4-byte count: the reader sees an empty index
    CountOutOfRange,  // not 1..1024: the reader refuses the whole archive
    IndexCutShort,    // the file ends inside an index record
    ArchiveTooLarge,  // 2 GiB or more: positions no longer fit a signed 32-bit number
    Damaged,          // declares an integrity record that its bytes do not match
    TooManyEntries,   // more than 1024 entries to pack
    // One entry's data block.
    OffsetNegative,
    OffsetOutside,  // the 4-byte stored size does not lie wholly inside the file
    SizeNegative,
    SizeZero,  // older readers fail on it
    ContentCutShort,
    // One entry's stored name.
    ZeroByte,
    NotIn1251,
    NotUtf8,  // format 2 stores names in UTF-8
    NoBackslash,
    EmptyFolder,
    EmptyFileName,
    MacroWrongCase,
    UnknownToken,     // warning: a %...% that is no macro stays in the path as written
    DuplicateTarget,  // warning: the later entry overwrites the earlier one's file
    BadWindowsName,   // warning: a part Windows cannot create, or a device such as NUL
    Signature,        // dtool verify --key: no signature record, or one the key does not verify
    // Format 2.
    Format2Index,  // the index breaks a rule of the layout: the update refuses the archive
    EntryData,     // an entry's bytes are not the file its record describes
};

struct Finding {
    int index = -1;    // the entry's place in the index (from 0), -1 for the whole archive
    std::string name;  // the entry's stored name (UTF-8), empty for the whole archive
    Severity severity = Severity::Error;
    FindingKind kind = FindingKind::NoEntryCount;
    std::string text;  // one line, without the index and name
};

// Stable lower-case word for the kind ("size-zero"), used in JSON output.
std::string_view KindCode(FindingKind kind);
std::string_view SeverityWord(Severity severity);

// How a layout stores names: format 1 in code page 1251, format 2 in UTF-8.
enum class NameText { Cp1251, Utf8 };

// The rules every stored name (UTF-8) has to keep. Findings carry `index` and `name`.
std::vector<Finding> CheckStoredName(int index, std::string_view name,
                                     NameText text = NameText::Cp1251);

// Adds a DuplicateTarget warning for every entry whose target an earlier entry already had.
void CheckDuplicateTargets(const std::vector<std::string>& names, std::vector<Finding>& out);

struct InspectedEntry {
    int index = 0;
    std::string name;  // UTF-8
    int32_t offset = 0;
    std::optional<int32_t> storedSize;  // nullopt when the size field lies outside the file
};

struct ArchiveInspection {
    int format = 1;  // 2 when the file begins with format 2's magic
    int64_t fileSize = 0;
    std::optional<int32_t> declaredCount;  // nullopt when the file is too short to hold one
    std::vector<InspectedEntry> entries;   // the complete index records, as the reader sees them
    // Format 2: the hash kind and the records the index reader gave, up to its first error.
    std::optional<format2::HashKind> hashKind;
    std::vector<format2::Record> records;
    std::vector<Finding> findings;  // whole-archive findings first, then by entry
    int64_t contentBytes = 0;       // sum of the readable, positive stored sizes
    Integrity integrity = Integrity::None;
    std::optional<SignatureRecord> signature;  // of an archive with the integrity record
    // The signature checked against the key asked for, in the same read as the integrity
    // record; nothing when no key was asked for or the archive is not intact.
    std::optional<SignatureVerdict> signatureVerdict;

    int Errors() const;
    int Warnings() const;
    size_t EntryCount() const { return format == 2 ? records.size() : entries.size(); }
};

// Reads the archive's index with the update's own reader, then checks every entry's data
// block and name. Never throws for a damaged archive; the file must report its size. With
// `decodeWith`, every entry of a format-2 archive is decoded and checked against its size and
// hash (SHA-256 from that crypto).
ArchiveInspection InspectArchive(SysFile& archive, const SignatureRequirement* signature = nullptr,
                                 const SignatureCrypto* decodeWith = nullptr);

// The format-2 part of InspectArchive, after the integrity and signature checks.
void InspectFormat2(SysFile& archive, const SignatureCrypto* decodeWith, ArchiveInspection& r);

}  // namespace archive
