#pragma once
// Reading "ProgramFiles.dt" (layout in ArchiveFormat.h): the index, then each entry's block.
// A read counts only when it delivers every byte asked for.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Global.h"
#include "SystemServices.h"

struct ArchiveIndex {
    std::vector<TFileItem> items;  // the complete records, in file order
    bool countOutOfRange = false;  // the entry count was below 1 or above 1024
    bool noCount = false;          // the file ended inside its 4-byte count (0 to 3 bytes)
    // The count, or as many complete records as it says, could not be read: the file ended or
    // a read failed first. A cut plain archive looks so; a checked one cannot, unless its
    // storage failed.
    bool cutShort = false;
};

enum class ReadResult { Complete, Ended, Failed };
// Reads until `size` bytes arrived; a file may hand them over in several pieces. Tells whether
// the file ended or a read failed first.
ReadResult ReadAll(SysFile& file, void* buffer, int64_t size);
// The same, false when the file ended or a read failed first.
bool ReadFully(SysFile& file, void* buffer, int64_t size);

// Reads the index from the start of the archive. A file that ends inside the count or a record,
// or a read that fails there, ends the list; `cutShort` and `noCount` tell what the caller
// makes of it.
ArchiveIndex ReadArchiveIndex(SysFile& archive);

// The stored size of the block at `offset`, leaving the archive positioned at its content.
// nullopt for a negative offset or a failed read; the size itself may be negative.
std::optional<int32_t> ReadStoredSize(SysFile& archive, int32_t offset);

// True when a block of `size` content bytes at `offset` lies wholly inside the archive, so that
// its content can be copied without meeting the end of the file.
bool BlockInsideArchive(SysFile& archive, int32_t offset, int32_t size);

// Copies content from the archive's current position to `target` in bounded chunks through one
// buffer that is reused from entry to entry.
class ContentCopier {
  public:
    static constexpr int64_t kChunkSize = int64_t{1} << 20;

    // Told the bytes copied so far after every whole chunk.
    using Progress = std::function<void(int64_t copied)>;

    // Obtains the buffer now, so that a lack of memory shows before anything is written.
    void Reserve();

    enum Result { Copied, ReadFailed, WriteFailed };
    Result Copy(SysFile& archive, SysFile& target, int64_t size, const Progress& progress = {});

  private:
    std::unique_ptr<char[]> buffer_;
};
