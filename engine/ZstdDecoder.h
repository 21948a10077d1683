#pragma once
// Decodes one entry's zstd frames into chunks of a fixed size and holds them to the size the
// entry records. Whatever the bytes, it never hands out more than that size, never crashes and
// never holds more memory than the window cap and its buffers. One decoder serves entry after
// entry, keeping its memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ByteSource.h"

class ZstdDecoder {
  public:
    // The largest window a frame may ask for: 2^27 = 128 MiB, zstd's own default limit, which
    // every frame it makes keeps unless told otherwise. The packer keeps it too.
    static constexpr int kWindowLogMax = 27;
    static constexpr size_t kChunkSize = size_t{1} << 20;

    explicit ZstdDecoder(size_t chunkSize = kChunkSize);
    ~ZstdDecoder();
    ZstdDecoder(const ZstdDecoder&) = delete;
    ZstdDecoder& operator=(const ZstdDecoder&) = delete;

    // Obtains the decoding state and the buffers now, so that a lack of memory shows (as
    // std::bad_alloc) before anything is written. Start does it when it was not done.
    void Reserve();

    // Begins an entry. `source` holds its stored bytes, one or more zstd frames one after the
    // other, and ends with them; it must outlive the entry's decoding. `expectedSize` is the
    // size of the file the entry makes.
    void Start(ByteSource& source, uint64_t expectedSize);

    enum class Step {
        Chunk,           // Chunk() holds the next bytes: a full chunk, or the last bytes
        Done,            // the frames ended with exactly the expected size
        Damaged,         // no frame, not a zstd frame, a damaged one, or one cut short
        Longer,          // decodes to more than the expected size: stopped there
        Shorter,         // the frames ended whole before the expected size
        WindowTooLarge,  // a frame asks for a window over the cap
        ReadFailed,      // the source failed
        NoMemory,        // a frame's window could not be had
    };
    // Decodes the next chunk. Any step but Chunk ends the entry and is given again on every
    // later call until the next Start.
    Step Next();

    // The bytes of the last Chunk step, valid until the next call.
    std::span<const uint8_t> Chunk() const;
    // The bytes handed out so far for this entry; never more than the expected size.
    uint64_t Decoded() const;
    // The memory held now: the decoding state with its window, and the buffers.
    size_t MemoryInUse() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};
