/*
 * Builds the report on an archive from the whole down to its parts: layout, integrity and
 * signature first, then the index, each entry's block and name, and last the targets that entries
 * share. Format 2 branches off to InspectFormat2 after the common checks. Problems are collected
 * as findings and the work goes on, except where no usable entry count is left to work from. The
 * steps share one SysFile and its read position, so their order and the seeks between them matter.
 */
#include <algorithm>

#include "ArchiveCheck.h"
#include "ArchiveFormat.h"
#include "ArchiveFormat2.h"
#include "ArchiveReader.h"

namespace archive {

ArchiveInspection InspectArchive(SysFile& archive, const SignatureRequirement* signature,
                                 const SignatureCrypto* decodeWith) {
    ArchiveInspection r;
    // Index -1 puts these findings ahead of every entry's once the list is sorted.
    auto wholeArchive = [&](FindingKind kind, std::string text) {
        r.findings.push_back({-1, "", Severity::Error, kind, std::move(text)});
    };
    r.fileSize = archive.Size();
    unsigned char magic[4];
    // A file under four bytes, or one whose start cannot be read, stays format 1 and goes through
    // that layout's checks.
    if (r.fileSize >= 4 && archive.Seek(0) && ReadFully(archive, magic, 4) &&
        format2::HasMagic(magic)) {
        r.format = 2;
    }
    if (r.format == 1 && r.fileSize > kMaxFileSize) {
        wholeArchive(FindingKind::ArchiveTooLarge,
                     "archive is " + std::to_string(r.fileSize) +
                         " bytes; it must stay below 2 GiB (2147483648 bytes)");
    }
    if (signature && r.fileSize >= 0) {
        // The check is fed the same chunks that the integrity hash reads, which saves a second
        // pass over the file. The tap runs on a second thread, so `check` must not be touched
        // until InspectIntegrity has returned.
        SignatureCheck check(*signature, r.fileSize);
        r.integrity = InspectIntegrity(archive, [&](const unsigned char* bytes, int64_t at,
                                                    int64_t n) { check.Take(bytes, at, n); });
        if (r.integrity == Integrity::Intact)
            r.signatureVerdict = check.Verdict();
    } else {
        r.integrity = InspectIntegrity(archive);
    }
    if (r.integrity != Integrity::None)
        r.signature = ReadSignatureRecord(archive);
    // There is no return here: the index of a damaged archive is still walked, so that the report
    // can also name the entries affected.
    if (r.integrity == Integrity::Damaged) {
        wholeArchive(FindingKind::Damaged,
                     "damaged or cut: its bytes do not match its integrity record, so the "
                     "update refuses it before writing anything");
    }
    if (r.format == 2) {
        InspectFormat2(archive, decodeWith, r);
        // Entry data findings are added after all name findings; sorting brings them together by
        // entry, and a stable sort keeps the order in which each entry's were found.
        std::stable_sort(r.findings.begin(), r.findings.end(),
                         [](const Finding& a, const Finding& b) { return a.index < b.index; });
        return r;
    }
    // The count is the int32 at position 0, read the way a block's stored size is read.
    r.declaredCount = ReadStoredSize(archive, 0);
    if (!r.declaredCount) {
        wholeArchive(FindingKind::NoEntryCount,
                     "archive is " + std::to_string(std::max<int64_t>(r.fileSize, 0)) +
                         " bytes, too short for the entry count: the update stops with a format "
                         "error");
        return r;
    }
    const int32_t count = *r.declaredCount;
    // Reading the count moved the position, and the index reader has to start at the count again.
    if (!archive.Seek(0))
        return r;
    const ArchiveIndex index = ReadArchiveIndex(archive);
    if (index.countOutOfRange) {
        wholeArchive(FindingKind::CountOutOfRange,
                     "entry count " + std::to_string(count) + " is out of range (" +
                         std::to_string(kMinEntries) + " to " + std::to_string(kMaxEntries) +
                         "): the update stops with a format error");
        return r;
    }
    // A count of 5 with 3 complete records reports "3 of 5"; those 3 are still checked below.
    if (static_cast<int64_t>(index.items.size()) < count) {
        wholeArchive(FindingKind::IndexCutShort,
                     "index cut short: " + std::to_string(index.items.size()) + " of " +
                         std::to_string(count) +
                         " records complete, the update handles only those");
    }

    std::vector<std::string> names;
    for (size_t i = 0; i < index.items.size(); ++i) {
        const TFileItem& item = index.items[i];
        const int n = static_cast<int>(i);
        auto add = [&](FindingKind kind, std::string text) {
            r.findings.push_back({n, item.Name, Severity::Error, kind, std::move(text)});
        };
        InspectedEntry entry{n, item.Name, item.Offset, std::nullopt};
        const std::string where = "data offset " + std::to_string(item.Offset);
        // Each test relies on the ones before it: a negative offset is never read from, a size is
        // looked at only once it was read, and only a positive one is measured against the file.
        // An entry thus gets at most one finding about its block.
        if (item.Offset < 0) {
            add(FindingKind::OffsetNegative, where + " is negative");
        } else if (!(entry.storedSize = ReadStoredSize(archive, item.Offset))) {
            // In a file of 100 bytes, offset 100 lies outside, while offset 98 is inside but has
            // only 2 of the 4 size bytes after it.
            add(FindingKind::OffsetOutside,
                where +
                    (item.Offset >= r.fileSize ? " lies outside the file of "
                                               : " leaves no room for the stored size in "
                                                 "the file of ") +
                    std::to_string(r.fileSize) + " bytes");
        } else if (const int32_t size = *entry.storedSize; size < 0) {
            add(FindingKind::SizeNegative, "stored size " + std::to_string(size) + " is negative");
        } else if (size == 0) {
            add(FindingKind::SizeZero,
                "stored size is 0: it must be 1 or more, older readers fail on it");
        } else if (!BlockInsideArchive(archive, item.Offset, size)) {
            // With 1000 bytes in the file, offset 900 and stored size 200, 96 bytes are left after
            // the size field. The sum is made in 64 bits because an offset near 2^31 plus 4 would
            // overflow an int32.
            const int64_t left = std::max<int64_t>(r.fileSize - (int64_t{item.Offset} + 4), 0);
            add(FindingKind::ContentCutShort, "content cut short: stored size " +
                                                  std::to_string(size) + ", only " +
                                                  std::to_string(left) + " bytes left in the file");
        } else {
            // Counted per record, so a block that two records share adds its size twice.
            r.contentBytes += size;
        }
        // The name is checked whatever became of the block, so one entry can have findings of both
        // sorts.
        for (Finding& f : CheckStoredName(n, item.Name)) r.findings.push_back(std::move(f));
        r.entries.push_back(std::move(entry));
        names.push_back(item.Name);
    }
    CheckDuplicateTargets(names, r.findings);
    std::stable_sort(r.findings.begin(), r.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.index < b.index; });
    return r;
}

}  // namespace archive
