#include "ZstdDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

// The frame header's reader is in zstd's static-only part; every build links zstd statically.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

struct ZstdDecoder::State {
    explicit State(size_t chunkSize) : chunkSize(chunkSize) {}
    ~State() { ZSTD_freeDCtx(context); }

    const size_t chunkSize;
    ZSTD_DCtx* context = nullptr;
    std::unique_ptr<uint8_t[]> chunk;
    std::unique_ptr<uint8_t[]> input;
    size_t inputCapacity = 0;

    ByteSource* source = nullptr;
    uint64_t expected = 0;
    uint64_t decoded = 0;
    size_t chunkBytes = 0;
    ZSTD_inBuffer in{};
    bool sourceEnded = false;
    bool inFrame = false;
    bool frameEnded = false;                  // at least one frame ended whole
    std::optional<Step> end = Step::Damaged;  // nothing to decode before Start

    // Reads until the input holds `want` bytes or the source has ended; false when a read
    // failed.
    bool Fill(size_t want) {
        size_t held = in.size - in.pos;
        if (held >= want || sourceEnded) {
            return true;
        }
        std::memmove(input.get(), input.get() + in.pos, held);
        while (held < want && !sourceEnded) {
            const size_t room = inputCapacity - held;
            const int64_t got = source->Read(input.get() + held, int64_t(room));
            if (got < 0 || uint64_t(got) > room) {
                return false;
            }
            sourceEnded = got == 0;
            held += size_t(got);
        }
        in = {input.get(), held, 0};
        return true;
    }
};

ZstdDecoder::ZstdDecoder(size_t chunkSize)
    : state_(std::make_unique<State>(std::max<size_t>(chunkSize, 1))) {}

ZstdDecoder::~ZstdDecoder() = default;

void ZstdDecoder::Reserve() {
    State& s = *state_;
    if (s.context) {
        return;
    }
    s.chunk.reset(new uint8_t[s.chunkSize]);
    s.inputCapacity = ZSTD_DStreamInSize();
    s.input.reset(new uint8_t[s.inputCapacity]);
    s.context = ZSTD_createDCtx();
    if (!s.context) {
        throw std::bad_alloc();
    }
    ZSTD_DCtx_setParameter(s.context, ZSTD_d_windowLogMax, kWindowLogMax);
}

void ZstdDecoder::Start(ByteSource& source, uint64_t expectedSize) {
    Reserve();
    State& s = *state_;
    ZSTD_DCtx_reset(s.context, ZSTD_reset_session_only);
    s.source = &source;
    s.expected = expectedSize;
    s.decoded = 0;
    s.chunkBytes = 0;
    s.in = {s.input.get(), 0, 0};
    s.sourceEnded = false;
    s.inFrame = false;
    s.frameEnded = false;
    s.end.reset();
}

namespace {

ZstdDecoder::Step StepOf(ZSTD_ErrorCode error) {
    switch (error) {
        case ZSTD_error_frameParameter_windowTooLarge:
            return ZstdDecoder::Step::WindowTooLarge;
        case ZSTD_error_memory_allocation:
            return ZstdDecoder::Step::NoMemory;
        default:
            return ZstdDecoder::Step::Damaged;
    }
}

}  // namespace

ZstdDecoder::Step ZstdDecoder::Next() {
    State& s = *state_;
    s.chunkBytes = 0;
    if (s.end) {
        return *s.end;
    }
    auto finish = [&s](Step step) {
        s.end = step;
        return step;
    };
    auto hand = [&s](size_t bytes) {
        s.chunkBytes = bytes;
        s.decoded += bytes;
        return Step::Chunk;
    };
    // Room for one byte past the expected size tells a longer entry without decoding more.
    const uint64_t remaining = s.expected - s.decoded;
    const size_t room = remaining < s.chunkSize ? size_t(remaining) + 1 : s.chunkSize;
    ZSTD_outBuffer out{s.chunk.get(), room, 0};
    for (;;) {
        // A frame's header is read whole before zstd sees it, so that its window is checked
        // here whichever way the bytes arrive: zstd checks none for a frame that it finds
        // whole in its input and decodes in one pass.
        if (!s.Fill(s.inFrame ? 1 : ZSTD_FRAMEHEADERSIZE_MAX)) {
            return finish(Step::ReadFailed);
        }
        const uint8_t* next = static_cast<const uint8_t*>(s.in.src) + s.in.pos;
        const size_t held = s.in.size - s.in.pos;
        if (!s.inFrame) {
            if (held == 0) {
                if (out.pos > 0) {
                    return hand(out.pos);
                }
                if (!s.frameEnded) {
                    return finish(Step::Damaged);
                }
                return finish(s.decoded == s.expected ? Step::Done : Step::Shorter);
            }
            ZSTD_frameHeader header;
            const size_t missing = ZSTD_getFrameHeader(&header, next, held);
            // Legacy frames, which only some builds of zstd read, count as damage everywhere.
            if (ZSTD_isError(missing)) {
                return finish(StepOf(ZSTD_getErrorCode(missing)));
            }
            if (missing == 0 && header.frameType == ZSTD_frame &&
                header.windowSize > (uint64_t{1} << kWindowLogMax)) {
                return finish(Step::WindowTooLarge);
            }
        }
        const size_t before = out.pos;
        const size_t hint = ZSTD_decompressStream(s.context, &out, &s.in);
        if (ZSTD_isError(hint)) {
            return finish(StepOf(ZSTD_getErrorCode(hint)));
        }
        if (out.pos > remaining) {
            return finish(Step::Longer);
        }
        s.inFrame = hint != 0;
        s.frameEnded = s.frameEnded || !s.inFrame;
        if (out.pos == out.size) {
            return hand(out.pos);
        }
        // A frame still open when the bytes are gone and nothing more comes out was cut short.
        if (held == 0 && s.inFrame && out.pos == before) {
            return finish(Step::Damaged);
        }
    }
}

std::span<const uint8_t> ZstdDecoder::Chunk() const {
    return {state_->chunk.get(), state_->chunkBytes};
}

uint64_t ZstdDecoder::Decoded() const {
    return state_->decoded;
}

size_t ZstdDecoder::MemoryInUse() const {
    const State& s = *state_;
    if (!s.context) {
        return 0;
    }
    return ZSTD_sizeof_DCtx(s.context) + s.chunkSize + s.inputCapacity;
}
