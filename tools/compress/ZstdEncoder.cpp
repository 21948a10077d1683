/*
 * Checks the settings one after another and, if they pass, builds one compression context that
 * carries them; Encode then pulls a known number of bytes from a source, pushes them through that
 * context and hands each piece of output to a sink. The context and the problem text sit together
 * in State. Once the constructor has returned, a context exists only if the problem text is empty,
 * and Encode refuses when there is none. One encoder can make several frames with the same
 * settings, one after the other, since Encode resets the session but not the parameters.
 */
#include "ZstdEncoder.h"

#include <algorithm>
#include <new>

#include <zstd.h>
#include <zstd_errors.h>

#include "ZstdDecoder.h"

// Owns the context. ZSTD_freeCCtx accepts null, so a state whose settings were refused is
// destroyed in the same way.
struct ZstdEncoder::State {
    ~State() { ZSTD_freeCCtx(context); }
    ZSTD_CCtx* context = nullptr;
    std::string problem;
};

namespace {

// The library's range for a parameter, narrowed to `most`.
std::string OutOfRange(const char* what, int value, ZSTD_cParameter parameter, int least,
                       int most) {
    // When zstd cannot tell its bounds, the caller's two limits stand alone. Otherwise the overlap
    // counts: a window log is passed with least 0, the library's 10 raises that, and 9 is refused.
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(parameter);
    if (!ZSTD_isError(bounds.error)) {
        least = std::max(least, bounds.lowerBound);
        most = std::min(most, bounds.upperBound);
    }
    if (value >= least && value <= most) {
        return {};
    }
    return std::string(what) + " " + std::to_string(value) + ": from " + std::to_string(least) +
           " to " + std::to_string(most);
}

}  // namespace

ZstdEncoder::ZstdEncoder(const ZstdEncoderSettings& settings) : state_(std::make_unique<State>()) {
    std::string& problem = state_->problem;
    problem = OutOfRange("level", settings.level, ZSTD_c_compressionLevel, ZSTD_minCLevel(),
                         ZSTD_maxCLevel());
    // 0 leaves the choice to the level and lies below the library's range, so it must skip the
    // check. Testing problem first keeps the earliest fault as the one reported.
    if (problem.empty() && settings.windowLog != 0) {
        problem = OutOfRange("window log", settings.windowLog, ZSTD_c_windowLog, 0,
                             ZstdDecoder::kWindowLogMax);
    }
    if (problem.empty() && settings.workers != 0) {
        const ZSTD_bounds workers = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
        // A single-threaded zstd gives an upper bound of 0, for which the general text would read
        // "from 0 to 0".
        if (ZSTD_isError(workers.error) || workers.upperBound == 0) {
            problem = "workers " + std::to_string(settings.workers) +
                      ": this build of zstd compresses on one thread only";
        } else {
            problem =
                OutOfRange("workers", settings.workers, ZSTD_c_nbWorkers, 0, workers.upperBound);
        }
    }
    if (!problem.empty()) {
        return;
    }
    ZSTD_CCtx* context = state_->context = ZSTD_createCCtx();
    if (!context) {
        throw std::bad_alloc();
    }
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, settings.level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, settings.windowLog);
    // Without the setting zstd decides, as its command does: on for its largest levels' windows.
    ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, settings.longDistance);
    ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, settings.workers);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
}

ZstdEncoder::~ZstdEncoder() = default;

const std::string& ZstdEncoder::Problem() const {
    return state_->problem;
}

ZstdEncoder::Result ZstdEncoder::Encode(ByteSource& source, uint64_t size, const Sink& sink) {
    ZSTD_CCtx* context = state_->context;
    if (!context) {
        return Result::Refused;
    }
    // Only a failed allocation is told apart; every other zstd error becomes Refused.
    auto failure = [](size_t code) {
        return ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? Result::NoMemory
                                                                       : Result::Refused;
    };
    // Drops what an earlier call may have left, such as a frame given up when the sink said no,
    // and keeps the parameters. It must precede the pledge, which zstd takes only before a frame
    // has begun.
    ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
    // The size goes into the frame's header and lets zstd fit its window to the entry.
    size_t code = ZSTD_CCtx_setPledgedSrcSize(context, size);
    if (ZSTD_isError(code)) {
        return failure(code);
    }
    const size_t inCapacity = ZSTD_CStreamInSize();
    const size_t outCapacity = ZSTD_CStreamOutSize();
    const std::unique_ptr<uint8_t[]> input(new uint8_t[inCapacity]);
    const std::unique_ptr<uint8_t[]> output(new uint8_t[outCapacity]);
    uint64_t left = size;
    for (;;) {
        // With a capacity of 131072 and a size of 300000, full reads ask for 131072, 131072 and
        // 37856 bytes. A shorter read is fine, as left falls only by what came. A size of 0 reads
        // nothing and goes straight to ending an empty frame.
        const size_t want = left < inCapacity ? size_t(left) : inCapacity;
        int64_t got = 0;
        if (want > 0) {
            got = source.Read(input.get(), int64_t(want));
            // A count above want would also make left wrap around below zero.
            if (got < 0 || uint64_t(got) > want) {
                return Result::ReadFailed;
            }
            if (got == 0) {
                return Result::SizeChanged;
            }
        }
        left -= uint64_t(got);
        const ZSTD_EndDirective mode = left == 0 ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer in{input.get(), size_t(got), 0};
        // One call may fill the output before it has taken all the input, so it is repeated with
        // the same in, which remembers its position. The output buffer is reused on each turn, so
        // the sink must be done with the bytes when it returns.
        for (;;) {
            ZSTD_outBuffer out{output.get(), outCapacity, 0};
            code = ZSTD_compressStream2(context, &out, &in, mode);
            if (ZSTD_isError(code)) {
                return failure(code);
            }
            if (out.pos > 0 && !sink(output.get(), out.pos)) {
                return Result::WriteFailed;
            }
            // With ZSTD_e_end, 0 means the frame is complete and flushed.
            if (mode == ZSTD_e_end ? code == 0 : in.pos == in.size) {
                break;
            }
        }
        if (mode == ZSTD_e_end) {
            return Result::Done;
        }
    }
}
