// Any bytes as an entry's stored zstd frames, any expected size: the decoder must end the entry
// with a step, hand out whole chunks and never more than the expected size, and hold no more
// memory than its window cap and buffers. One decoder serves every input, as one serves a run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemorySource.h"
#include "ZstdDecoder.h"

namespace {
constexpr size_t kChunk = 4096;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
}  // namespace

// The first two bytes give the expected size (up to 64 KiB), the third how many bytes a read
// brings (0: as many as asked); the rest are the stored bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    static ZstdDecoder decoder(kChunk);
    const uint64_t expected = data[0] | uint64_t{data[1]} << 8;
    const size_t piece = data[2] == 0 ? MemorySource::kNever : data[2];
    MemorySource source(std::string(reinterpret_cast<const char*>(data) + 3, size - 3), piece);
    decoder.Start(source, expected);
    uint64_t handed = 0;
    bool shortChunk = false;
    ZstdDecoder::Step step;
    while ((step = decoder.Next()) == ZstdDecoder::Step::Chunk) {
        const size_t bytes = decoder.Chunk().size();
        Check(bytes > 0 && bytes <= kChunk);
        // Only the last chunk of an entry may be short.
        Check(!shortChunk);
        shortChunk = bytes < kChunk;
        handed += bytes;
        Check(handed <= expected);
        Check(decoder.MemoryInUse() <= (size_t{1} << ZstdDecoder::kWindowLogMax) + 3 * 1024 * 1024);
    }
    Check(decoder.Decoded() == handed);
    Check(step != ZstdDecoder::Step::Done || handed == expected);
    Check(decoder.Next() == step);
    return 0;
}
