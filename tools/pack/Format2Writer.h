#pragma once
// Writes a format-2 archive (ArchiveFormat2.h) from the checked, sorted and deduplicated
// items: each distinct content is compressed once into one zstd frame, or stored as it is
// when the frame would not be smaller, and hashed (XXH3-128, or SHA-256 when signing, so that
// the signature covers every file). Two contents are compressed at once, one per core; the
// frames wait in temporary files beside the output until the index, which comes first, is
// known.

#include <vector>

#include "ArchiveWriter.h"
#include "PackInput.h"
#include "ZstdEncoder.h"

namespace archive::pack {

// The frame settings for a level: long-distance matching over the whole window that the
// readers allow, so that repeats far apart inside a large file are found.
ZstdEncoderSettings Format2Compression(int level);

bool WriteFormat2(PackResult& result, const PackOptions& options, const std::vector<Item>& items);

}  // namespace archive::pack
