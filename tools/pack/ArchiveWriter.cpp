/*
 * Turns folders into an archive in fixed stages: refuse bad options, collect the files, check
 * them, sort, find shared contents, write. The stages share the item list and the result; problems
 * gather in result.errors, which is looked at before the next costly stage. Item::block holds the
 * index of the item whose data is used, so the list must not be reordered once these indexes are
 * set. Format 1 is laid out and written here, format 2 by WriteFormat2.
 */
#include "ArchiveWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "ArchiveCheck.h"
#include "ArchiveFormat.h"
#include "ArchiveFormat2.h"
#include "ArchiveIntegrity.h"
#include "Format2Writer.h"
#include "PackInput.h"
#include "Text1251.h"

namespace fs = std::filesystem;

namespace archive {

namespace {

using namespace pack;

constexpr size_t kChunk = size_t{1} << 20;

// Goes through all items instead of stopping at the first problem, so one run reports everything
// wrong. It also fills Item::raw, the name's bytes that the sort and the format 1 index use.
void CheckItems(std::vector<Item>& items, PackResult& result, int format) {
    const NameText text = format == 1 ? NameText::Cp1251 : NameText::Utf8;
    for (Item& item : items) {
        for (const Finding& f : CheckStoredName(0, item.name, text)) {
            auto& list = f.severity == Severity::Error ? result.errors : result.warnings;
            list.push_back({item.shown, "stored as \"" + item.name + "\": " + f.text});
        }
        if (format == 2) {
            if (item.name.size() > format2::kMaxNameLength) {
                result.errors.push_back(
                    {item.shown, "stored name of " + std::to_string(item.name.size()) +
                                     " bytes: at most " + std::to_string(format2::kMaxNameLength) +
                                     " fit a record"});
            }
            // Format 2 stores names as UTF-8, so the name is its own raw form, and an empty file
            // is accepted.
            item.raw = item.name;
            continue;
        }
        if (item.size == 0) {
            result.errors.push_back(
                {item.shown,
                 "empty file: a stored size must be 1 or more, older readers fail on 0"});
        }
        if (auto raw = Utf8ToCp1251(item.name))
            item.raw = std::move(*raw);
    }
    const uint64_t most = format == 1 ? uint64_t{kMaxEntries} : format2::kMaxEntries;
    // Reported just when nothing else went wrong; an earlier error may already explain why the
    // list is empty.
    if (items.empty() && result.errors.empty()) {
        result.errors.push_back({"", "no files to pack: an archive holds at least one entry"});
    } else if (items.size() > most) {
        result.errors.push_back({"", std::to_string(items.size()) + " files to pack: an archive " +
                                         "holds at most " + std::to_string(most) + " entries"});
    }
}

void Append32(std::string& out, int32_t value) {
    unsigned char b[4];
    EncodeInt32(b, value);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// Writes format 1. All offsets are worked out before the first byte goes out, because the index
// stands in front of the data it points to.
bool Write(PackResult& result, const PackOptions& options, std::vector<Item>& items,
           std::vector<char>& buffer) {
    // Layout: count, index, then each distinct block once, in entry order, then the trailer.
    std::vector<int64_t> blockOffset(items.size(), -1);
    // The entry count at the start takes 4 bytes.
    int64_t position = 4;
    // An index record is a 4-byte field, the name, a zero byte and a 4-byte offset: a name of 5
    // bytes takes 14.
    for (const Item& item : items) position += 4 + static_cast<int64_t>(item.raw.size()) + 1 + 4;
    PackProgress progress;
    progress.filesTotal = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        result.contentBytes += items[i].size;
        // An item whose block is another index shares that item's data: it counts as saved and
        // gets no offset of its own.
        if (items[i].block != i) {
            result.savedBytes += items[i].size;
            continue;
        }
        blockOffset[i] = position;
        // Each block has its 4-byte size in front: a file of 100 bytes moves the position by 104.
        position += 4 + items[i].size;
        progress.bytesTotal += items[i].size;
        ++result.blocks;
    }
    if (options.signer)
        position += kSignatureRecordSize;
    if (options.integrity)
        position += kTrailerSize;
    // Checked before the output is opened. The casts of sizes and offsets to 32 bits further down
    // rely on this limit.
    if (position > kMaxFileSize) {
        result.errors.push_back({"", "the archive would be " + std::to_string(position) +
                                         " bytes; it must stay below 2 GiB (2147483648 bytes)"});
        return false;
    }
    result.archiveBytes = position;

    std::string head;
    Append32(head, static_cast<int32_t>(items.size()));
    for (const Item& item : items) {
        const bool first = &item == &items.front();
        // The first record's leading field declares the integrity trailer; in the other records it
        // is 0.
        Append32(head, first && options.integrity ? kIntegrityDeclaration : 0);
        head += item.raw;
        head += '\0';
        // Goes through item.block, so entries with shared contents point at the same block.
        Append32(head, static_cast<int32_t>(blockOffset[item.block]));
    }

    ArchiveOut out(options);
    if (!out.Open(result))
        return false;
    out.Put(head.data(), head.size());
    for (size_t i = 0; i < items.size() && out.Good(); ++i) {
        // Must skip the same items as the layout loop above, or the offsets already in the index
        // would no longer match the data.
        if (items[i].block != i) {
            ++progress.filesDone;
            continue;
        }
        std::string size;
        Append32(size, static_cast<int32_t>(items[i].size));
        out.Put(size.data(), 4);
        std::string error;
        const bool read = ReadWhole(items[i], buffer, error, [&](const char* data, size_t n) {
            out.Put(data, n);
            progress.bytesDone += static_cast<int64_t>(n);
            if (options.progress)
                options.progress(progress);
        });
        if (!read) {
            // Part of the block may be out by now; returning without Finish leaves the archive
            // uncompleted.
            result.errors.push_back({items[i].shown, error});
            return false;
        }
        ++progress.filesDone;
        if (options.progress)
            options.progress(progress);
    }
    // The signature record goes in before the digest for the trailer is asked for, which keeps the
    // order that position was counted in.
    if (options.signer && !out.PutSignatureRecord(result))
        return false;
    return out.Finish(options.integrity ? IntegrityTrailer(out.Digest(), position) : "", result);
}

}  // namespace

PackResult PackArchive(const PackOptions& options) {
    PackResult result;
    std::string head;
    if (options.format != 1 && options.format != 2) {
        result.errors.push_back({"", "format " + std::to_string(options.format) + ": 1 or 2"});
        return result;
    }
    if (!options.integrity && options.format == 2) {
        result.errors.push_back({"", "format 2 always carries its integrity record"});
        return result;
    }
    // SignedHead is called with an empty digest just to learn whether the version fits; the text
    // it puts in head is not used.
    if (options.signer && (!options.integrity || !SignedHead({}, options.version, head))) {
        result.errors.push_back(
            {"", options.integrity
                     ? "the version \"" + options.version + "\" is longer than 16 bytes"
                     : "a signed archive carries the integrity record"});
        return result;
    }
    // Errors from collecting do not stop the run at once: CheckItems adds its own, and both are
    // reported together.
    std::vector<Item> items = Collect(options, result);
    CheckItems(items, result, options.format);
    if (!result.errors.empty())
        return result;

    // Byte order of the stored names (1251 or UTF-8); equal names keep the order of their
    // FOLDER=DIR pairs.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.raw, a.source) < std::tie(b.raw, b.source);
    });
    // Each item starts as the holder of its own data. This has to follow the sort, since the
    // numbers are positions in the sorted list.
    for (size_t i = 0; i < items.size(); ++i) items[i].block = i;
    WarnDuplicateTargets(items, result);
    result.entries = static_cast<int>(items.size());

    std::vector<char> buffer(kChunk);
    // Format 2 compresses each distinct content once, whatever was asked.
    if (options.dedupe || options.format == 2) {
        // Has to read files to compare them, so it can fail and the errors are looked at again.
        Deduplicate(items, result, buffer);
        if (!result.errors.empty())
            return result;
    }
    result.written = options.format == 1 ? Write(result, options, items, buffer)
                                         : WriteFormat2(result, options, items);
    return result;
}

}  // namespace archive
