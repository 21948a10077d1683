/*
 * Inspects a format-2 archive in stages: the index is walked with Format2IndexReader, the names of
 * the records it gave are checked, and, if a crypto was passed, each entry is decoded. The walk
 * ends at its first error, so the index yields at most one finding, yet the records read before it
 * still go through the later stages. Everything is added to the ArchiveInspection that
 * InspectArchive has begun and sorts afterwards. The helpers before it turn error and step codes
 * into the findings' text.
 */
#include <algorithm>

#include "ArchiveCheck.h"
#include "Format2EntryReader.h"
#include "Format2IndexReader.h"

namespace archive {

namespace {

using format2::IndexError;
using Step = format2::Format2EntryReader::Step;

// The switch has no default label, so a compiler that warns about unhandled enumerators will point
// out a new error that lacks its text.
std::string IndexErrorText(IndexError error) {
    switch (error) {
        case IndexError::None:
            break;
        case IndexError::ReadFailed:
            return "the index could not be read";
        case IndexError::TooShort:
            return "too short to hold a header, one record and the trailer";
        case IndexError::BadMagic:
            return "does not begin with QNL2";
        case IndexError::UnknownHashKind:
            return "unknown hash kind (1 is XXH3-128, 2 is SHA-256)";
        case IndexError::ReservedNotZero:
            return "the reserved header field is not 0: made for a later version";
        case IndexError::CountOutOfRange:
            return "entry count is 0 or above " + std::to_string(format2::kMaxEntries);
        case IndexError::IndexEndOutOfRange:
            return "the index end is too close to the header for the entry count, or inside "
                   "the tail";
        case IndexError::BadTrailer:
            return "the last 32 bytes are no trailer: no QNL2-END, or not the file's size";
        case IndexError::RecordPastIndexEnd:
            return "runs past the index end";
        case IndexError::BytesAfterRecords:
            return "bytes are left between the last record and the index end";
        case IndexError::UnknownMethod:
            return "unknown method";
        case IndexError::StoredSizeMismatch:
            return "stored as it is, but its stored size is not its size";
        case IndexError::NameLength:
            return "name length 0 or above " + std::to_string(format2::kMaxNameLength);
        case IndexError::NameNotUtf8:
            return "the name is not UTF-8";
        case IndexError::NameBreaksRules:
            return "the name breaks a rule of stored names (zero byte, no folder or file "
                   "name, a macro in the wrong case)";
        case IndexError::BlockOutside:
            return "the block does not lie between the index end and the tail";
        case IndexError::SizeOverflow:
            return "the entries' sizes add up past 2^64";
    }
    return "";
}

// Errors found while a record was read name it; the others are the header's or the tail's.
bool AboutARecord(IndexError error) {
    // Depends on the order of IndexError's enumerators: from RecordPastIndexEnd on, they concern a
    // single record. BytesAfterRecords falls in that range but is about what follows the last
    // record, so it is taken out. A new enumerator has to be placed with this in mind.
    return error >= IndexError::RecordPastIndexEnd && error != IndexError::BytesAfterRecords;
}

std::string StepText(Step step, uint64_t size) {
    switch (step) {
        case Step::ReadFailed:
            return "its block could not be read";
        case Step::Damaged:
            return "its zstd frames are damaged or cut";
        case Step::Longer:
            return "decodes to more than its size of " + std::to_string(size) + " bytes";
        case Step::Shorter:
            return "decodes to fewer than its size of " + std::to_string(size) + " bytes";
        case Step::WindowTooLarge:
            return "a frame asks for a window over 128 MiB";
        case Step::NoMemory:
            return "not enough memory to decode it";
        case Step::HashMismatch:
            return "its bytes do not match its hash";
        case Step::HashFailed:
            return "its SHA-256 could not be computed";
        // These two are no failures; the caller asks for a text only when the last step was
        // something else.
        case Step::Chunk:
        case Step::Done:
            break;
    }
    return "";
}

}  // namespace

void InspectFormat2(SysFile& archive, const SignatureCrypto* decodeWith, ArchiveInspection& r) {
    format2::Format2IndexReader index(archive);
    // The header and the records are used only if Open succeeded; otherwise hashKind stays empty
    // and there are no records to check.
    IndexError error = index.Open();
    if (error == IndexError::None) {
        r.hashKind = index.header().kind;
        // The cast loses nothing for a count within kMaxEntries, which is 2^24 and fits an int32
        // easily.
        r.declaredCount = static_cast<int32_t>(index.header().count);
        format2::Record record;
        while (index.Next(record)) r.records.push_back(record);
        // Next gives false both at the end of the index and on an error; only Error tells the two
        // apart.
        error = index.Error();
    }
    if (error != IndexError::None) {
        const std::string where =
            AboutARecord(error) ? "record " + std::to_string(index.RecordsRead()) + ": " : "";
        // A faulty record is named in the text alone. The finding keeps index -1, because the
        // error makes the update refuse the archive as a whole.
        r.findings.push_back({-1, "", Severity::Error, FindingKind::Format2Index,
                              where + IndexErrorText(error) +
                                  ": the update refuses the archive before writing anything"});
    }
    // The total is unsigned 64-bit and the field signed: a sum of 2^63 is capped at 2^63 - 1
    // instead of turning negative.
    r.contentBytes = static_cast<int64_t>(std::min<uint64_t>(index.TotalSize(), INT64_MAX));
    std::vector<std::string> names;
    for (size_t i = 0; i < r.records.size(); ++i) {
        const format2::Record& record = r.records[i];
        const int n = static_cast<int>(i);
        // The reader has refused every error already; what is left are the warnings.
        for (Finding& f : CheckStoredName(n, record.name, NameText::Utf8))
            r.findings.push_back(std::move(f));
        names.push_back(record.name);
    }
    // Needs the complete list, in index order, since a target counts as a duplicate only against
    // earlier entries.
    CheckDuplicateTargets(names, r.findings);
    if (!decodeWith)
        return;
    format2::Format2EntryReader reader(decodeWith);
    for (size_t i = 0; i < r.records.size(); ++i) {
        const format2::Record& record = r.records[i];
        // Reading hashKind is sound here: a record exists only if Open succeeded, and hashKind was
        // set before the first one was added.
        reader.Start(archive, record, *r.hashKind);
        Step step;
        // The decoded chunks are dropped; the loop only drives the reader until it reports Done or
        // what went wrong with the size, the frames or the hash.
        while ((step = reader.Next()) == Step::Chunk) {
        }
        // A bad entry does not end the loop, so each entry is decoded and gets at most one finding
        // of this kind.
        if (step != Step::Done) {
            r.findings.push_back({static_cast<int>(i), record.name, Severity::Error,
                                  FindingKind::EntryData, StepText(step, record.size)});
        }
    }
}

}  // namespace archive
