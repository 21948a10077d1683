/*
 * Checks a format-2 archive's header, trailer and index bounds in Open, then lets Next hand out
 * the records one at a time through a sliding buffer. Open fixes where the index ends and where
 * the tail begins, and Next accepts a record only when its block lies between the two. The first
 * error is kept in error_ and stops the walk until Open is run again. After a successful Open,
 * false from Next without an error means that all counted records were read and ended exactly at
 * the index end.
 */
#include "Format2IndexReader.h"

#include <algorithm>
#include <cstring>

#include "ArchiveCheck.h"
#include "ArchiveReader.h"
#include "ArchiveSignature.h"
#include "Text1251.h"

namespace archive::format2 {

namespace {

// Holds the longest record whole: its head with a SHA-256, and the longest name.
constexpr size_t kBufferSize = 64 * 1024;
static_assert(kBufferSize >= kRecordFixedSize + 32 + kMaxNameLength);

}  // namespace

std::string_view IndexErrorCode(IndexError error) {
    switch (error) {
        case IndexError::None:
            return "none";
        case IndexError::ReadFailed:
            return "read-failed";
        case IndexError::TooShort:
            return "too-short";
        case IndexError::BadMagic:
            return "bad-magic";
        case IndexError::UnknownHashKind:
            return "unknown-hash-kind";
        case IndexError::ReservedNotZero:
            return "reserved-not-zero";
        case IndexError::CountOutOfRange:
            return "count-out-of-range";
        case IndexError::IndexEndOutOfRange:
            return "index-end-out-of-range";
        case IndexError::BadTrailer:
            return "bad-trailer";
        case IndexError::RecordPastIndexEnd:
            return "record-past-index-end";
        case IndexError::BytesAfterRecords:
            return "bytes-after-records";
        case IndexError::UnknownMethod:
            return "unknown-method";
        case IndexError::StoredSizeMismatch:
            return "stored-size-mismatch";
        case IndexError::NameLength:
            return "name-length";
        case IndexError::NameNotUtf8:
            return "name-not-utf-8";
        case IndexError::NameBreaksRules:
            return "name-breaks-rules";
        case IndexError::BlockOutside:
            return "block-outside";
        case IndexError::SizeOverflow:
            return "size-overflow";
    }
    return "unknown";
}

Format2IndexReader::Format2IndexReader(SysFile& archive) : archive_(archive) {}

Format2IndexReader::~Format2IndexReader() = default;

bool Format2IndexReader::Fail(IndexError error) {
    error_ = error;
    return false;
}

IndexError Format2IndexReader::Open() {
    // Set again only at the very end, so a failed Open leaves Next refusing even when an earlier
    // Open had succeeded.
    open_ = false;
    auto fail = [this](IndexError error) {
        error_ = error;
        return error;
    };
    const int64_t size = archive_.Size();
    if (size < 0)
        return fail(IndexError::ReadFailed);
    // Only the least size for reading header and trailer; the stricter minimum depends on the hash
    // kind and follows once that is known.
    if (size < kHeaderSize + kTrailerSize)
        return fail(IndexError::TooShort);
    fileSize_ = static_cast<uint64_t>(size);
    unsigned char head[kHeaderSize];
    if (!archive_.Seek(0) || !ReadFully(archive_, head, kHeaderSize))
        return fail(IndexError::ReadFailed);
    if (!HasMagic(head))
        return fail(IndexError::BadMagic);
    header_ = DecodeHeader(head);
    // Has to precede the size calculations below, which take the kind.
    if (HashSize(static_cast<uint32_t>(header_.kind)) == 0)
        return fail(IndexError::UnknownHashKind);
    if (header_.reserved != 0)
        return fail(IndexError::ReservedNotZero);
    if (size < MinArchiveSize(header_.kind))
        return fail(IndexError::TooShort);
    if (header_.count == 0 || header_.count > kMaxEntries)
        return fail(IndexError::CountOutOfRange);

    unsigned char trailer[kTrailerSize];
    if (!archive_.Seek(size - kTrailerSize) || !ReadFully(archive_, trailer, kTrailerSize))
        return fail(IndexError::ReadFailed);
    if (!TrailerMarked(trailer, fileSize_))
        return fail(IndexError::BadTrailer);
    // Blocks must end by here. It moves down to the signature record when one is found in front of
    // the trailer.
    tailStart_ = fileSize_ - kTrailerSize;
    // Only SHA-256 archives are signed, so a block of another one that happens to end with the
    // record's mark is never taken for a record. Below the index end the mark would be a
    // name's bytes.
    const int64_t recordAt = size - kTrailerSize - kSignatureRecordSize;
    signed_ = false;
    // In a short file recordAt can lie before the header's end or be negative; the test against
    // kHeaderSize comes before the cast to unsigned, which would make a negative one huge.
    if (header_.kind == HashKind::Sha256 && recordAt >= kHeaderSize &&
        header_.indexEnd <= static_cast<uint64_t>(recordAt)) {
        unsigned char mark[kSignatureMark.size()];
        if (!archive_.Seek(recordAt) || !ReadFully(archive_, mark, sizeof mark))
            return fail(IndexError::ReadFailed);
        signed_ = std::memcmp(mark, kSignatureMark.data(), sizeof mark) == 0;
        if (signed_)
            tailStart_ = static_cast<uint64_t>(recordAt);
    }
    // The count is at most 2^24 and a record at most 60 bytes: no overflow.
    const uint64_t leastEnd = kHeaderSize + header_.count * MinRecordSize(header_.kind);
    // Besides refusing a count that cannot fit, this puts the index end at or past the header, so
    // that the subtractions from it in Fill and Next start out without wrapping.
    if (header_.indexEnd < leastEnd || header_.indexEnd > tailStart_)
        return fail(IndexError::IndexEndOutOfRange);

    if (!buffer_)
        buffer_.reset(new unsigned char[kBufferSize]);
    // next_ and end_ bound the unread bytes in the buffer; position_ is the file offset of the
    // next record and filled_ that of the next byte to load. So filled_ - position_ equals end_ -
    // next_ throughout, and code that moves one of a pair must move the other.
    next_ = end_ = 0;
    position_ = filled_ = kHeaderSize;
    read_ = 0;
    totalSize_ = 0;
    error_ = IndexError::None;
    open_ = true;
    return error_;
}

// Makes at least `want` unread bytes available from next_. With 100 bytes left at 65436 in the
// 65536-byte buffer and 150 wanted, the 100 move to the front and up to 65436 more are read behind
// them. next_ may change, so addresses into the buffer must be taken again afterwards.
bool Format2IndexReader::Fill(size_t want) {
    if (end_ - next_ >= want)
        return true;
    std::memmove(buffer_.get(), buffer_.get() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    // Never past the index end: what follows is no business of the index.
    const uint64_t left = header_.indexEnd - filled_;
    const size_t room = static_cast<size_t>(std::min<uint64_t>(kBufferSize - end_, left));
    // Next compares with the index end before each call, so a record that runs past it shows as
    // RecordPastIndexEnd and not as a failed read.
    if (end_ + room < want)
        return false;
    // Entries are read between two records: the file's position is anywhere.
    if (!archive_.Seek(static_cast<int64_t>(filled_)) ||
        ReadAll(archive_, buffer_.get() + end_, static_cast<int64_t>(room)) !=
            ReadResult::Complete) {
        return false;
    }
    end_ += room;
    filled_ += room;
    return true;
}

// The caller's record is filled before it is checked, so its contents count only when true is
// returned.
bool Format2IndexReader::Next(Record& record) {
    if (!open_ || error_ != IndexError::None)
        return false;
    if (read_ == header_.count) {
        if (position_ != header_.indexEnd)
            return Fail(IndexError::BytesAfterRecords);
        return false;
    }
    const auto headSize = static_cast<size_t>(RecordHeadSize(header_.kind));
    // The head is loaded on its own first, because the name's length is known only from it.
    if (header_.indexEnd - position_ < headSize)
        return Fail(IndexError::RecordPastIndexEnd);
    if (!Fill(headSize))
        return Fail(IndexError::ReadFailed);
    const size_t nameLength = DecodeRecordHead(buffer_.get() + next_, header_.kind, record);
    if (nameLength == 0 || nameLength > kMaxNameLength)
        return Fail(IndexError::NameLength);
    // The earlier test left at least headSize bytes before the index end, so this subtraction
    // cannot wrap.
    if (header_.indexEnd - position_ - headSize < nameLength)
        return Fail(IndexError::RecordPastIndexEnd);
    if (!Fill(headSize + nameLength))
        return Fail(IndexError::ReadFailed);
    // Addressed from next_ anew, as the second Fill may have moved the record to the front of the
    // buffer.
    record.name.assign(reinterpret_cast<const char*>(buffer_.get() + next_ + headSize), nameLength);
    next_ += headSize + nameLength;
    position_ += headSize + nameLength;

    if (record.method > static_cast<uint8_t>(Method::Zstd))
        return Fail(IndexError::UnknownMethod);
    if (record.method == static_cast<uint8_t>(Method::Stored) && record.storedSize != record.size) {
        return Fail(IndexError::StoredSizeMismatch);
    }
    if (!IsUtf8(record.name))
        return Fail(IndexError::NameNotUtf8);
    // Only findings of severity Error refuse the record; lesser ones are passed over here.
    for (const Finding& f : CheckStoredName(static_cast<int>(read_), record.name, NameText::Utf8)) {
        if (f.severity == Severity::Error)
            return Fail(IndexError::NameBreaksRules);
    }
    // Written as a subtraction because offset + storedSize could wrap. With the tail at 1000 and
    // an offset of 900, a stored size of 100 passes and 101 fails; an empty block may sit right at
    // the tail.
    if (record.offset < header_.indexEnd || record.offset > tailStart_ ||
        record.storedSize > tailStart_ - record.offset) {
        return Fail(IndexError::BlockOutside);
    }
    // Tested before the addition, so the running total never wraps.
    if (record.size > UINT64_MAX - totalSize_)
        return Fail(IndexError::SizeOverflow);
    totalSize_ += record.size;
    // Counted only after every check, so read_ is the number of records accepted and, during the
    // checks, the zero-based index of the current one.
    ++read_;
    return true;
}

}  // namespace archive::format2
