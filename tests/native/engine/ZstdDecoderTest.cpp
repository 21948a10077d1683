// The decoder of compressed entries: what it hands out is the entry's bytes and never more than
// the size the entry records, and every way the stored bytes can be wrong (cut, damaged, a frame
// of another size, a decompression bomb, a window over the cap) ends the entry with its own
// step, within bounded memory.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "MemorySource.h"
#include "ZstdDecoder.h"
#include "ZstdEncoder.h"

namespace {

using Step = ZstdDecoder::Step;
constexpr size_t kSmallChunk = 4096;
constexpr size_t kMiB = size_t{1} << 20;
// The decoder's own buffers and state, above its window: chunk, input, tables.
constexpr size_t kOverhead = 3 * kMiB;

// Text that compresses as real files do: neither all alike nor random.
std::string Content(size_t size, uint32_t seed = 1) {
    static const char* const kWords[] = {"update ", "archive ", "entry ", "Квенлар ",
                                         "\r\n",    "folder ",  "0x1F ",  "window "};
    std::string text;
    uint32_t x = seed;
    while (text.size() < size) {
        x = x * 1664525u + 1013904223u;
        if ((x >> 29) == 0) {
            text += char(x >> 8);
        } else {
            text += kWords[(x >> 16) % 8];
        }
    }
    text.resize(size);
    return text;
}

std::string Compress(const std::string& content, const ZstdEncoderSettings& settings = {}) {
    ZstdEncoder encoder(settings);
    EXPECT_EQ(encoder.Problem(), "");
    MemorySource source(content);
    std::string frame;
    const auto result = encoder.Encode(source, content.size(), [&](const void* data, size_t n) {
        frame.append(static_cast<const char*>(data), n);
        return true;
    });
    EXPECT_EQ(result, ZstdEncoder::Result::Done);
    return frame;
}

struct Decoding {
    Step step = Step::Chunk;
    std::string out;
    std::vector<size_t> chunks;  // the size of each chunk handed out
    size_t peakMemory = 0;
};

// Decodes one entry to its end, checking on the way what holds for every entry: the bytes handed
// out are counted and never pass the expected size, and the final step stays.
Decoding Decode(ZstdDecoder& decoder, ByteSource& source, uint64_t expected) {
    Decoding d;
    decoder.Start(source, expected);
    for (;;) {
        d.step = decoder.Next();
        d.peakMemory = std::max(d.peakMemory, decoder.MemoryInUse());
        if (d.step != Step::Chunk) {
            break;
        }
        const auto chunk = decoder.Chunk();
        EXPECT_GT(chunk.size(), 0u);
        d.out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        d.chunks.push_back(chunk.size());
        if (d.out.size() > expected) {
            ADD_FAILURE() << "handed out " << d.out.size() << " bytes of " << expected;
            break;
        }
    }
    EXPECT_EQ(decoder.Decoded(), d.out.size());
    EXPECT_EQ(decoder.Next(), d.step);
    EXPECT_TRUE(decoder.Chunk().empty());
    return d;
}

Decoding Decode(const std::string& stored, uint64_t expected, size_t chunkSize = kSmallChunk) {
    ZstdDecoder decoder(chunkSize);
    MemorySource source(stored);
    return Decode(decoder, source, expected);
}

// Frames no encoder of ours makes, written by hand: a header, then blocks that each repeat one
// byte (RLE blocks, 3-byte header and the byte), so that a few bytes stand for many.
std::string Little(uint64_t value, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += char(value >> (8 * i));
    return s;
}
const std::string kMagic = Little(0xFD2FB528, 4);

// windowLog set: a window descriptor, and the content size in 8 bytes when given. Unset: a
// single-segment frame, whose window is its content size, given in 4 bytes.
std::string FrameHeader(std::optional<int> windowLog, std::optional<uint64_t> contentSize) {
    if (!windowLog) {
        return kMagic + char(0xA0) + Little(*contentSize, 4);
    }
    const char window = char((*windowLog - 10) << 3);
    if (!contentSize) {
        return kMagic + char(0x00) + window;
    }
    return kMagic + char(0xC0) + window + Little(*contentSize, 8);
}

std::string RleBlocks(uint64_t count, uint32_t size) {
    std::string s;
    for (uint64_t i = 0; i < count; ++i) {
        s += Little((uint64_t{size} << 3) | (1 << 1) | (i + 1 == count ? 1 : 0), 3) + 'x';
    }
    return s;
}

struct RoundTrip {
    const char* name;
    size_t size;
    size_t chunkSize;
    ZstdEncoderSettings settings;
    int frames = 1;                       // the content split into frames one after another
    size_t piece = MemorySource::kNever;  // how much one read of the stored bytes brings
};

class ZstdRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(ZstdRoundTrip, HandsOutTheContentInFullChunks) {
    const RoundTrip& c = GetParam();
    const std::string content = Content(c.size);
    std::string stored;
    const size_t part = content.size() / c.frames;
    for (int i = 0; i < c.frames; ++i) {
        const size_t from = i * part;
        stored += Compress(content.substr(from, i + 1 == c.frames ? std::string::npos : part),
                           c.settings);
    }
    ZstdDecoder decoder(c.chunkSize);
    MemorySource source(stored, c.piece);
    const Decoding d = Decode(decoder, source, content.size());
    EXPECT_EQ(d.step, Step::Done);
    EXPECT_TRUE(d.out == content) << "the decoded bytes differ";
    for (size_t i = 0; i + 1 < d.chunks.size(); ++i) {
        ASSERT_EQ(d.chunks[i], c.chunkSize) << "chunk " << i;
    }
    EXPECT_EQ(d.chunks.size(), (c.size + c.chunkSize - 1) / c.chunkSize);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZstdRoundTrip,
    testing::Values(RoundTrip{"Empty", 0, kSmallChunk, {}},
                    RoundTrip{"OneByte", 1, kSmallChunk, {}},
                    RoundTrip{"ExactlyOneChunk", kSmallChunk, kSmallChunk, {}},
                    RoundTrip{"OneBytePastAChunk", kSmallChunk + 1, kSmallChunk, {}},
                    RoundTrip{
                        "ManyChunksReadAByteAtATime", 10 * kSmallChunk + 17, kSmallChunk, {}, 1, 1},
                    RoundTrip{"ThreeFramesAcrossChunks", 5 * kSmallChunk + 3, kSmallChunk, {}, 3},
                    RoundTrip{"FastestLevel", 100000, kSmallChunk, {.level = -5}},
                    RoundTrip{"Level19LongDistanceFullChunks",
                              3 * kMiB + 5,
                              ZstdDecoder::kChunkSize,
                              {.level = 19, .longDistance = true}},
                    RoundTrip{"TwoWorkersWindowLogAtTheCap",
                              2 * kMiB + 3,
                              ZstdDecoder::kChunkSize,
                              {.windowLog = ZstdDecoder::kWindowLogMax, .workers = 2}}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// The stored bytes end early: a download or a copy cut short.
TEST(ZstdDecoder, AFrameCutAnywhereIsDamaged) {
    const std::string content = Content(50000);
    const std::string frame = Compress(content);
    // Inside the magic number, the header, the first block, the middle and the checksum.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, size_t{6}, size_t{12}, frame.size() / 2,
                       frame.size() - 4, frame.size() - 1}) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(frame.size()));
        const Decoding d = Decode(frame.substr(0, cut), content.size());
        EXPECT_EQ(d.step, Step::Damaged);
        EXPECT_TRUE(content.compare(0, d.out.size(), d.out) == 0);
    }
}

// Any single bit changed, in the header, a block or the checksum. zstd's tables have a few bits
// that change nothing, so some frames still decode, but never to other bytes: the checksum
// sees to that.
TEST(ZstdDecoder, AFlippedBitNeverPassesForTheEntry) {
    const std::string content = Content(3000);
    const std::string frame = Compress(content);
    for (size_t i = 0; i < frame.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = frame;
            damaged[i] = char(damaged[i] ^ (1 << bit));
            const Decoding d = Decode(damaged, content.size());
            ASSERT_TRUE(d.step != Step::Done || d.out == content) << "byte " << i << " bit " << bit;
            // The magic number and the checksum have no bit to spare.
            if (i < 4 || i >= frame.size() - 4) {
                ASSERT_EQ(d.step, Step::Damaged) << "byte " << i << " bit " << bit;
            }
        }
    }
}

struct SizeMismatch {
    const char* name;
    size_t contentSize;
    uint64_t expected;
    Step step;
};

class ZstdSizeMismatch : public testing::TestWithParam<SizeMismatch> {};

// Whole frames of another size than the entry records: what was handed out is the frames' own
// bytes, and never more than the entry's size.
TEST_P(ZstdSizeMismatch, EndsWithItsOwnStep) {
    const SizeMismatch& c = GetParam();
    const std::string content = Content(c.contentSize);
    const Decoding d = Decode(Compress(content), c.expected);
    EXPECT_EQ(d.step, c.step);
    EXPECT_LE(d.out.size(), c.expected);
    EXPECT_TRUE(content.compare(0, d.out.size(), d.out) == 0);
    if (c.step == Step::Shorter) {
        EXPECT_EQ(d.out.size(), content.size());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ZstdSizeMismatch,
    testing::Values(SizeMismatch{"OneByteMoreExpected", 5000, 5001, Step::Shorter},
                    SizeMismatch{"TwiceTheSizeExpected", 5000, 10000, Step::Shorter},
                    SizeMismatch{"AnEmptyFrameOneByteExpected", 0, 1, Step::Shorter},
                    SizeMismatch{"OneByteLessExpected", 5000, 4999, Step::Longer},
                    SizeMismatch{"NothingExpected", 5000, 0, Step::Longer},
                    SizeMismatch{"ExpectedEndsOnAChunk", 3 * kSmallChunk, kSmallChunk,
                                 Step::Longer}),
    [](const testing::TestParamInfo<SizeMismatch>& info) { return std::string(info.param.name); });

struct Bomb {
    const char* name;
    std::optional<uint64_t> declared;  // the content size its header gives, if any
    uint64_t expected;
};

class ZstdBomb : public testing::TestWithParam<Bomb> {};

// 64 KiB that decode to 2 GiB, with the default chunks: stopped one byte past the expected
// size, having neither handed out nor held more than a chunk beyond it.
TEST_P(ZstdBomb, StopsAtTheExpectedSize) {
    const Bomb& c = GetParam();
    const std::string bomb = FrameHeader(17, c.declared) + RleBlocks(16384, 128 * 1024);
    const Decoding d = Decode(bomb, c.expected, ZstdDecoder::kChunkSize);
    EXPECT_EQ(d.step, Step::Longer);
    EXPECT_EQ(d.out, std::string(d.out.size(), 'x'));
    EXPECT_GE(d.out.size() + ZstdDecoder::kChunkSize, c.expected);
    EXPECT_LT(d.peakMemory, kOverhead);
}

INSTANTIATE_TEST_SUITE_P(Frames, ZstdBomb,
                         testing::Values(Bomb{"SizeNotDeclared", std::nullopt, kMiB + 5},
                                         Bomb{"OneTebibyteDeclared", uint64_t{1} << 40, kMiB + 5},
                                         Bomb{"NothingExpected", std::nullopt, 0},
                                         Bomb{"ExpectedEndsOnAChunk", std::nullopt, 4 * kMiB}),
                         [](const testing::TestParamInfo<Bomb>& info) {
                             return std::string(info.param.name);
                         });

struct Window {
    const char* name;
    std::string frame;
    Step step;
};

class ZstdWindow : public testing::TestWithParam<Window> {};

// A frame may ask for up to the cap; one that asks for more is refused before its window is
// allocated.
TEST_P(ZstdWindow, IsHeldToTheCap) {
    const Window& c = GetParam();
    const Decoding d = Decode(c.frame, 100);
    EXPECT_EQ(d.step, c.step);
    const size_t cap = size_t{1} << ZstdDecoder::kWindowLogMax;
    EXPECT_LT(d.peakMemory, (c.step == Step::Done ? cap : 0) + kOverhead);
}

const int kCap = ZstdDecoder::kWindowLogMax;
INSTANTIATE_TEST_SUITE_P(
    Frames, ZstdWindow,
    testing::Values(Window{"AtTheCap", FrameHeader(kCap, std::nullopt) + RleBlocks(1, 100),
                           Step::Done},
                    Window{"TwiceTheCap", FrameHeader(kCap + 1, std::nullopt) + RleBlocks(1, 100),
                           Step::WindowTooLarge},
                    Window{"TwiceTheCapWithSizeDeclared",
                           FrameHeader(kCap + 1, 100) + RleBlocks(1, 100), Step::WindowTooLarge},
                    Window{"SingleSegmentOneByteOverTheCap",
                           FrameHeader(std::nullopt, (1u << kCap) + 1) + RleBlocks(1, 100),
                           Step::WindowTooLarge},
                    Window{"BeyondAnyZstd", FrameHeader(41, std::nullopt) + RleBlocks(1, 100),
                           Step::WindowTooLarge}),
    [](const testing::TestParamInfo<Window>& info) { return std::string(info.param.name); });

// Stored bytes that are no zstd at all, or that cannot be read.
TEST(ZstdDecoder, EndsOtherBytesAndFailedReads) {
    const std::string content = Content(20000);
    const std::string frame = Compress(content);
    struct Case {
        const char* name;
        std::string stored;
        size_t failAt;
        Step step;
    };
    const Case cases[] = {
        {"no bytes", "", MemorySource::kNever, Step::Damaged},
        {"not zstd", "MZ\x90\x00 a program stored as it is", MemorySource::kNever, Step::Damaged},
        {"a frame, then other bytes", frame + "tail", MemorySource::kNever, Step::Damaged},
        {"a read fails at once", frame, 0, Step::ReadFailed},
        {"a read fails midway", frame, frame.size() / 2, Step::ReadFailed},
        {"a read fails after the frame", frame, frame.size(), Step::ReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZstdDecoder decoder(kSmallChunk);
        MemorySource source(c.stored, MemorySource::kNever, c.failAt);
        EXPECT_EQ(Decode(decoder, source, content.size()).step, c.step);
    }
}

// One decoder for a whole run: an entry that went wrong leaves nothing behind for the next.
TEST(ZstdDecoder, ServesEntryAfterEntry) {
    const std::string content = Content(30000);
    const std::string frame = Compress(content);
    const std::string bomb = FrameHeader(17, std::nullopt) + RleBlocks(64, 128 * 1024);
    struct Entry {
        std::string stored;
        uint64_t expected;
        Step step;
    };
    const Entry entries[] = {
        {frame, content.size(), Step::Done},
        {frame.substr(0, frame.size() / 2), content.size(), Step::Damaged},
        {frame, content.size(), Step::Done},
        {bomb, 1000, Step::Longer},
        {frame, content.size(), Step::Done},
        {FrameHeader(kCap + 1, std::nullopt) + RleBlocks(1, 1), 1, Step::WindowTooLarge},
        {frame, content.size(), Step::Done},
    };
    ZstdDecoder decoder(kSmallChunk);
    for (size_t i = 0; i < std::size(entries); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        MemorySource source(entries[i].stored);
        const Decoding d = Decode(decoder, source, entries[i].expected);
        EXPECT_EQ(d.step, entries[i].step);
        if (d.step == Step::Done) {
            EXPECT_TRUE(d.out == content);
        }
    }
}

}  // namespace
