#pragma once
// Bytes handed over in order, each once: an entry's stored bytes in the archive, which a decoder
// reads. Implementations bound it to the entry, so that it ends where the entry ends.

#include <cstdint>

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes into `buffer`: the count, 0 once the source has ended, or -1 when a
    // read failed.
    virtual int64_t Read(void* buffer, int64_t size) = 0;
};
