#pragma once
// Reads the index of a format-2 archive (ArchiveFormat2.h) as a stream: one record at a time
// through a small buffer, never the whole index at once, so that a million entries cost no
// more memory than one. Every field is checked against the file before it is believed;
// nothing is allocated from a count or a size that the file claims.

#include <cstdint>
#include <memory>
#include <string_view>

#include "ArchiveFormat2.h"
#include "SystemServices.h"

namespace archive::format2 {

enum class IndexError {
    None,
    ReadFailed,  // a read failed, or the file ended before the size it tells: not the bytes'
                 // fault
    TooShort,    // smaller than a header, one shortest record and a trailer
    BadMagic,
    UnknownHashKind,
    ReservedNotZero,     // a later version will say what it means
    CountOutOfRange,     // 0, or over kMaxEntries
    IndexEndOutOfRange,  // too close to the header for the count, or inside the tail
    BadTrailer,          // no "QNL2-END", or not the file's own size
    RecordPastIndexEnd,
    BytesAfterRecords,
    UnknownMethod,
    StoredSizeMismatch,  // a stored entry whose stored size is not its size
    NameLength,          // 0, or over kMaxNameLength
    NameNotUtf8,
    NameBreaksRules,  // a zero byte, no folder or file name, a macro in the wrong case
    BlockOutside,     // not wholly between the index end and the tail
    SizeOverflow,     // the entries' sizes add up past 2^64
};

// Stable lower-case words ("block-outside") for messages and tests.
std::string_view IndexErrorCode(IndexError error);

class Format2IndexReader {
  public:
    explicit Format2IndexReader(SysFile& archive);
    ~Format2IndexReader();
    Format2IndexReader(const Format2IndexReader&) = delete;
    Format2IndexReader& operator=(const Format2IndexReader&) = delete;

    // Reads and checks the header and the tail, and leaves the stream before the first record.
    IndexError Open();

    const Header& header() const { return header_; }
    // Where the tail begins: the signature record when there is one (in an archive of hash
    // kind 2 only), else the trailer.
    uint64_t TailStart() const { return tailStart_; }
    bool Signed() const { return signed_; }

    // The next record, checked. False at the end of the index, and on the first error, which
    // Error() tells (None at a good end); every later call gives the same. The file may be read
    // elsewhere between two calls (an entry's block, say).
    bool Next(Record& record);
    IndexError Error() const { return error_; }
    // Records handed out so far; on an error, the place of the record at fault.
    uint64_t RecordsRead() const { return read_; }
    // Sum of the sizes of the records handed out.
    uint64_t TotalSize() const { return totalSize_; }

  private:
    bool Fail(IndexError error);
    // Makes the buffer hold `want` bytes from the stream's position; false when a read failed.
    bool Fill(size_t want);

    SysFile& archive_;
    Header header_;
    uint64_t fileSize_ = 0;
    uint64_t tailStart_ = 0;
    bool signed_ = false;
    std::unique_ptr<unsigned char[]> buffer_;
    size_t next_ = 0;        // first unread byte in the buffer
    size_t end_ = 0;         // end of the bytes held
    uint64_t filled_ = 0;    // file position of buffer_[end_]
    uint64_t position_ = 0;  // file position of buffer_[next_]
    uint64_t read_ = 0;
    uint64_t totalSize_ = 0;
    IndexError error_ = IndexError::None;
    bool open_ = false;
};

}  // namespace archive::format2
