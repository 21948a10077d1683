#pragma once
// A target that another program holds, and that therefore cannot be replaced, rewritten in
// place from a source of its new content. What goes past its old end goes in first: a disk too
// full for it fails before any old byte is overwritten, and the file is cut back to its old
// length, whole.

#include <cstdint>

#include "ArchiveReader.h"
#include "SystemServices.h"

enum class InPlace {
    Written,      // every byte in, the file cut to its new length; neither flushed nor closed
    NoRoom,       // what goes past the old end did not go in; the old file is whole again
    ReadFailed,   // the source failed
    WriteFailed,  // the target failed; it may be torn
};

// Copies `size` bytes of `source` from its position `from` into `target`, through `copier`.
// `progress` is told the bytes put in so far after every whole chunk.
InPlace FillInPlace(SysFile& source, int64_t from, SysFile& target, int64_t size,
                    ContentCopier& copier, const ContentCopier::Progress& progress);
