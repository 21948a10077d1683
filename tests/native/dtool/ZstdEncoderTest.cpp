// The author's compressor: settings it cannot honour are refused before a byte is written, and
// a source or sink that fails ends the frame with its own result.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "MemorySource.h"
#include "ZstdDecoder.h"
#include "ZstdEncoder.h"

namespace {

using Result = ZstdEncoder::Result;

TEST(ZstdEncoder, RefusesSettingsThatReadersOrZstdCannotTake) {
    struct Case {
        const char* name;
        ZstdEncoderSettings settings;
        const char* problem;
    };
    // Each row breaks one setting and leaves the others at their defaults, so the message can only
    // concern that one. The window row is built from the decoder's own cap: 27 + 1 gives the 28 in
    // its text.
    const Case cases[] = {
        {"level past the highest", {.level = 23}, "level 23: from -131072 to 22"},
        {"a window over the readers' cap",
         {.windowLog = ZstdDecoder::kWindowLogMax + 1},
         "window log 28: from 10 to 27"},
        {"a window under zstd's least", {.windowLog = 9}, "window log 9: from 10 to 27"},
        {"negative workers", {.workers = -1}, "workers -1: from 0 to "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZstdEncoder encoder(c.settings);
        // Only the start is compared because the workers row leaves out its upper limit.
        EXPECT_THAT(encoder.Problem(), testing::StartsWith(c.problem));
        MemorySource source("content");
        bool wrote = false;
        // 7 is the true length of "content", which leaves the settings as the only ground for
        // refusal.
        EXPECT_EQ(encoder.Encode(source, 7,
                                 [&](const void*, size_t) {
                                     wrote = true;
                                     return true;
                                 }),
                  Result::Refused);
        EXPECT_FALSE(wrote);
        // The source must not have been read either, so a refusal costs the caller nothing.
        EXPECT_EQ(source.Position(), 0u);
    }
}

TEST(ZstdEncoder, EndsTheFrameWhenTheSourceOrTheSinkFails) {
    const std::string content(300000, 'a');
    struct Case {
        const char* name;
        size_t sourceSize;
        size_t failAt;
        bool sinkRefuses;
        Result result;
    };
    // In the first row the source holds 299999 bytes while Encode is told 300000, so it runs dry
    // one byte early. The second has all its bytes but fails at 1000, and the third reads well but
    // its sink returns false.
    const Case cases[] = {
        {"the source is shorter than told", content.size() - 1, MemorySource::kNever, false,
         Result::SizeChanged},
        {"a read fails", content.size(), 1000, false, Result::ReadFailed},
        {"the sink refuses", content.size(), MemorySource::kNever, true, Result::WriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZstdEncoder encoder({});
        MemorySource source(content.substr(0, c.sourceSize), MemorySource::kNever, c.failAt);
        EXPECT_EQ(encoder.Encode(source, content.size(),
                                 [&](const void*, size_t) { return !c.sinkRefuses; }),
                  c.result);
        // The same encoder makes a whole frame afterwards.
        MemorySource again(content);
        std::string frame;
        // An assertion that stops the test, as decoding a frame that was never finished would only
        // add noise. State left over from the failed frame would show here or in the decoded
        // bytes.
        ASSERT_EQ(encoder.Encode(again, content.size(),
                                 [&](const void* data, size_t size) {
                                     frame.append(static_cast<const char*>(data), size);
                                     return true;
                                 }),
                  Result::Done);
        ZstdDecoder decoder;
        MemorySource stored(frame);
        decoder.Start(stored, content.size());
        std::string out;
        ZstdDecoder::Step step;
        // The loop keeps the step that ended it, so that the check below can tell a finished frame
        // from a decoding failure.
        while ((step = decoder.Next()) == ZstdDecoder::Step::Chunk) {
            out.append(reinterpret_cast<const char*>(decoder.Chunk().data()),
                       decoder.Chunk().size());
        }
        EXPECT_EQ(step, ZstdDecoder::Step::Done);
        // Compared as a bool so that a mismatch does not print 300000 characters.
        EXPECT_TRUE(out == content);
    }
}

// Reading past the entry's size would take bytes of the next file.
TEST(ZstdEncoder, ReadsNoFurtherThanTheSize) {
    ZstdEncoder encoder({});
    MemorySource source("entry bytes|bytes of something else");
    // "entry bytes" is 11 characters long, so the source must stop right at the '|', with the rest
    // unread.
    EXPECT_EQ(encoder.Encode(source, 11, [](const void*, size_t) { return true; }), Result::Done);
    EXPECT_EQ(source.Position(), 11u);
}

}  // namespace
