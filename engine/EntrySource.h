#pragma once
// What the run reads from an archive, whatever its layout: the entries of the index in order,
// and each entry's bytes copied into the file that takes them. Each layout is a source behind
// this view; checking, staging, flushing and moving stay with the run, written once.

#include <cstdint>
#include <optional>

#include "ArchiveFormat2.h"
#include "ArchiveReader.h"
#include "InPlaceWrite.h"
#include "SystemServices.h"

// One entry as the run sees it. Format 2's record is the fullest description of an entry;
// format 1's index gives only the name and the block's offset, and its block the size.
using EntryRecord = archive::format2::Record;

class EntrySource {
  public:
    virtual ~EntrySource() = default;

    // Obtains the buffers now (a decoder's among them), so that a lack of memory shows as
    // std::bad_alloc before anything is written.
    virtual void Reserve() = 0;

    // The next entry of the index, in order; false at its end or when it could not be read
    // further, which End tells.
    virtual bool Next(EntryRecord& entry) = 0;
    enum class IndexEnd { Complete, ReadFailed, FormatError };
    virtual IndexEnd End() const = 0;

    // The size of the file the entry makes; nullopt when it cannot be read. May be negative in
    // a layout that stores it signed.
    virtual std::optional<int64_t> FileSize(const EntryRecord& entry) = 0;

    enum class Copy {
        Copied,       // every byte written, and they are the file the entry describes
        ReadFailed,   // the archive could not be read
        WriteFailed,  // the target took fewer bytes
        Damaged,      // the bytes are not the file the entry describes
        NoMemory,     // a decoder's window could not be had
    };
    // Writes the entry's file of `size` bytes into `target` from its first byte; each call
    // starts again. `progress` is told the bytes written after every whole chunk.
    virtual Copy CopyTo(const EntryRecord& entry, int64_t size, SysFile& target,
                        ContentCopier& copier, const ContentCopier::Progress& progress) = 0;

    // Whether a held target can be filled in place straight from the archive, for a disk
    // without room for the staged copy beside it; not where the bytes can only be had in order
    // from their start, and so only through a staged copy.
    virtual bool FillsInPlaceFromArchive() const = 0;
    // Does it (see FillInPlace); only where FillsInPlaceFromArchive.
    virtual InPlace FillInPlaceFromArchive(const EntryRecord& entry, int64_t size, SysFile& target,
                                           ContentCopier& copier,
                                           const ContentCopier::Progress& progress) = 0;
};
