/*
 * Reads an update archive through SysFile and keeps the end of the file apart from a failed read
 * where callers need to know. ReadArchiveIndex pulls the index through a read-ahead buffer and
 * returns its complete records. For an entry, ReadStoredSize seeks to the block's offset and
 * leaves the archive at the content, from where ContentCopier moves the bytes to the target. These
 * steps share the archive's one read position, so the copy has to follow ReadStoredSize directly,
 * without another read or seek between them.
 */
#include "ArchiveReader.h"

#include <algorithm>
#include <string>

#include "ArchiveFormat.h"
#include "Text1251.h"

ReadResult ReadAll(SysFile& file, void* buffer, int64_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const int64_t got = file.Read(out, size);
        if (got == 0) {
            return ReadResult::Ended;
        }
        // A count above the request would push `out` past the buffer and turn `size` negative, so
        // it is a failure just like a negative count.
        if (got < 0 || got > size) {
            return ReadResult::Failed;
        }
        out += got;
        size -= got;
    }
    return ReadResult::Complete;
}

bool ReadFully(SysFile& file, void* buffer, int64_t size) {
    return ReadAll(file, buffer, size) == ReadResult::Complete;
}

namespace {

// The index is read sequentially, names byte by byte, so it goes through a buffer.
class IndexStream {
  public:
    explicit IndexStream(SysFile& file) : file_(file), buffer_(new unsigned char[kSize]) {}

    bool ReadByte(unsigned char& byte) {
        if (next_ == end_ && !Refill()) {
            return false;
        }
        byte = buffer_[next_++];
        return true;
    }

    bool ReadInt32(int32_t& value) {
        unsigned char bytes[4];
        for (unsigned char& b : bytes) {
            if (!ReadByte(b)) {
                return false;
            }
        }
        value = archive::DecodeInt32(bytes);
        return true;
    }

    // Appends bytes up to the next zero byte (dropped); false when the file ends first.
    bool ReadName(std::string& name) {
        for (;;) {
            if (next_ == end_ && !Refill()) {
                return false;
            }
            const unsigned char* begin = buffer_.get() + next_;
            const unsigned char* stop = buffer_.get() + end_;
            const unsigned char* zero = std::find(begin, stop, 0);
            // A name may span refills: the part without a zero byte is appended and the loop goes
            // on with the next buffer.
            name.append(reinterpret_cast<const char*>(begin), zero - begin);
            next_ += zero - begin;
            if (zero != stop) {
                ++next_;
                return true;
            }
        }
    }

    // True when a read failed, rather than the file ending.
    bool Failed() const { return failed_; }

  private:
    static constexpr int64_t kSize = 64 * 1024;

    // Called only when the buffered bytes are used up, since it overwrites them. The first end or
    // failure is final: `ended_` stops further reads, so `failed_` keeps telling why the stream
    // stopped.
    bool Refill() {
        if (ended_) {
            return false;
        }
        const int64_t got = file_.Read(buffer_.get(), kSize);
        if (got <= 0 || got > kSize) {
            ended_ = true;
            failed_ = got != 0;
            return false;
        }
        next_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
    }

    SysFile& file_;
    std::unique_ptr<unsigned char[]> buffer_;
    size_t next_ = 0;
    size_t end_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace

ArchiveIndex ReadArchiveIndex(SysFile& archive) {
    ArchiveIndex index;
    IndexStream in(archive);
    int32_t count = 0;
    if (!in.ReadInt32(count)) {
        // Fewer than four bytes because the file ended sets both flags; a failed read sets
        // `cutShort` alone.
        index.noCount = !in.Failed();
        index.cutShort = true;
        return index;
    }
    if (count < archive::kMinEntries || count > archive::kMaxEntries) {
        index.countOutOfRange = true;
        return index;
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t ignored = 0;
        std::string rawName;
        int32_t offset = 0;
        if (!in.ReadInt32(ignored) || !in.ReadName(rawName) || !in.ReadInt32(offset)) {
            index.cutShort = true;
            break;
        }
        // Reached only with all three fields read, so a record cut in the middle never enters the
        // list.
        index.items.push_back(TFileItem{Cp1251ToUtf8(rawName), offset});
    }
    return index;
}

std::optional<int32_t> ReadStoredSize(SysFile& archive, int32_t offset) {
    if (offset < 0 || !archive.Seek(offset)) {
        return std::nullopt;
    }
    unsigned char bytes[4];
    if (!ReadFully(archive, bytes, 4)) {
        return std::nullopt;
    }
    return archive::DecodeInt32(bytes);
}

bool BlockInsideArchive(SysFile& archive, int32_t offset, int32_t size) {
    if (offset < 0 || size < 0) {
        return false;
    }
    const int64_t fileSize = archive.Size();
    // The sum is made in 64 bits because offset and size may each be near the int32 limit. Offset
    // 23 with size 100 needs a file of at least 23 + 4 + 100 = 127 bytes.
    return fileSize >= 0 && int64_t{offset} + 4 + int64_t{size} <= fileSize;
}

void ContentCopier::Reserve() {
    if (!buffer_) {
        buffer_.reset(new char[static_cast<size_t>(kChunkSize)]);
    }
}

ContentCopier::Result ContentCopier::Copy(SysFile& archive, SysFile& target, int64_t size,
                                          const Progress& progress) {
    Reserve();
    int64_t copied = 0;
    while (copied < size) {
        const int64_t chunk = std::min(size - copied, kChunkSize);
        if (!ReadFully(archive, buffer_.get(), chunk)) {
            return ReadFailed;
        }
        if (target.Write(buffer_.get(), chunk) != chunk) {
            return WriteFailed;
        }
        copied += chunk;
        // A last partial chunk is not reported: for 2.5 MiB the callback gets 1 MiB and 2 MiB, and
        // the end shows only as the returned Copied.
        if (progress && chunk == kChunkSize) {
            progress(copied);
        }
    }
    return Copied;
}
