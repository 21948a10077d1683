#pragma once
// Compresses one entry into one zstd frame, for the author's tool alone (Setup.exe only
// decodes). Each frame records its content size and a checksum of it, and keeps the readers'
// window cap, ZstdDecoder::kWindowLogMax.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ByteSource.h"

struct ZstdEncoderSettings {
    int level = 3;              // zstd's own default; negative levels trade size for speed
    bool longDistance = false;  // long-distance matching (repeats up to a window away) forced on
    int windowLog = 0;          // 0: the level's own choice, else 10 up to the readers' cap
    int workers = 0;            // threads compressing beside the caller's; 0: the caller's alone
};

class ZstdEncoder {
  public:
    explicit ZstdEncoder(const ZstdEncoderSettings& settings);
    ~ZstdEncoder();
    ZstdEncoder(const ZstdEncoder&) = delete;
    ZstdEncoder& operator=(const ZstdEncoder&) = delete;

    // Empty when the settings can be used; otherwise what is wrong with them, for the author.
    // Encode compresses nothing then.
    const std::string& Problem() const;

    // Takes the frame's bytes as they come; false stops the frame.
    using Sink = std::function<bool(const void* data, size_t size)>;
    enum class Result {
        Done,
        Refused,      // the settings are not usable (Problem says why)
        ReadFailed,   // the source failed
        SizeChanged,  // the source ended before `size` bytes
        WriteFailed,  // the sink said no
        NoMemory,
    };
    // Reads `size` bytes from `source` and hands one frame of them to `sink`. Bytes of the
    // source past `size` are not read.
    Result Encode(ByteSource& source, uint64_t size, const Sink& sink);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
