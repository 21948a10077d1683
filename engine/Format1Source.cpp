/*
 * Serves format 1's entries from an index already in memory, one name and offset at a time. The
 * signed offset travels in the record's unsigned field and is turned back by BlockOffset before a
 * block is touched. The index has no sizes, so FileSize reads each one through the archive; the
 * file's bytes begin 4 past the block's offset, where both CopyTo and FillInPlaceFromArchive
 * start.
 */
#include "Format1Source.h"

#include <utility>

namespace {

// The record's offset carries format 1's signed one unchanged: a negative offset stays one.
uint64_t OffsetField(int32_t offset) {
    // Widening to 64 bits first keeps the sign: -1 becomes a field of all one bits, and
    // BlockOffset's casts give -1 back.
    return static_cast<uint64_t>(static_cast<int64_t>(offset));
}

int32_t BlockOffset(const EntryRecord& entry) {
    return static_cast<int32_t>(static_cast<int64_t>(entry.offset));
}

}  // namespace

Format1Source::Format1Source(SysFile& archive, std::vector<TFileItem> items)
    : archive_(archive), items_(std::move(items)) {}

bool Format1Source::Next(EntryRecord& entry) {
    if (next_ == items_.size())
        return false;
    TFileItem& item = items_[next_++];
    entry = EntryRecord{};
    // The name is moved out of items_, so the index can be walked only once.
    entry.name = std::move(item.Name);
    entry.offset = OffsetField(item.Offset);
    return true;
}

std::optional<int64_t> Format1Source::FileSize(const EntryRecord& entry) {
    return ReadStoredSize(archive_, BlockOffset(entry));
}

EntrySource::Copy Format1Source::CopyTo(const EntryRecord& entry, int64_t size, SysFile& target,
                                        ContentCopier& copier,
                                        const ContentCopier::Progress& progress) {
    // Widened before the 4 is added, as an offset near INT32_MAX would overflow in 32 bits.
    if (!archive_.Seek(int64_t{BlockOffset(entry)} + 4))
        return Copy::ReadFailed;
    switch (copier.Copy(archive_, target, size, progress)) {
        case ContentCopier::ReadFailed:
            return Copy::ReadFailed;
        case ContentCopier::WriteFailed:
            return Copy::WriteFailed;
        case ContentCopier::Copied:
            break;
    }
    return Copy::Copied;
}

InPlace Format1Source::FillInPlaceFromArchive(const EntryRecord& entry, int64_t size,
                                              SysFile& target, ContentCopier& copier,
                                              const ContentCopier::Progress& progress) {
    // The size is compared with INT32_MAX before it is narrowed for BlockInsideArchive, so the
    // cast there loses nothing.
    const int32_t offset = BlockOffset(entry);
    // Before the first byte goes in: a cut archive would leave the target torn.
    if (size > INT32_MAX || !BlockInsideArchive(archive_, offset, static_cast<int32_t>(size)))
        return InPlace::ReadFailed;
    return FillInPlace(archive_, int64_t{offset} + 4, target, size, copier, progress);
}
