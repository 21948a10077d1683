/*
 * Checks how an archive's index is parsed and how its data blocks are measured and copied out. The
 * tests build archives as byte strings, register them with a MemorySystem of their own and read
 * them back through the file it opens, so read errors, early ends and a full disk can be set up
 * per case. Index tests go through ReadIndexOf and compare by way of Items. The EntryData tests
 * work on an open file whose position is shared state: the copier takes no offset and starts where
 * the previous read stopped.
 */
#include <gtest/gtest.h>

#include "ArchiveBuilder.h"
#include "ArchiveReader.h"
#include "MemorySystem.h"

using namespace std::string_literals;

namespace {

const char* const kPath = "C:\\ProgramFiles.dt";

// The part of an index entry the tests compare. The defaulted equality is what lets whole vectors
// of expected entries be checked with one EXPECT_EQ.
struct Item {
    std::string name;
    int32_t offset;
    bool operator==(const Item&) const = default;
};

std::vector<Item> Items(const ArchiveIndex& index) {
    std::vector<Item> out;
    for (const auto& i : index.items) {
        out.push_back({i.Name, i.Offset});
    }
    return out;
}

ArchiveIndex ReadIndexOf(MemorySystem& sys) {
    auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    EXPECT_NE(file, nullptr);
    return ReadArchiveIndex(*file);
}

// The index opens with this four-byte count. It is signed, so the tests can also store -1 and
// INT32_MIN.
std::string Count(int32_t n) {
    return Int32Bytes(n);
}

// Two kinds of bad input are kept apart here: a count outside 1 to 1024 yields no entries and sets
// countOutOfRange, while an index that stops early keeps its complete records and leaves that flag
// clear.
TEST(ReadArchiveIndex, IndexRules) {
    const std::string one = IndexRecord("a\\b", 77);
    const std::string two = IndexRecord("c\\d", 88);
    const std::string three = IndexRecord("e\\f", 99);
    // The largest count accepted, with all its records present, so that the limit is tested from
    // both sides together with the 1025 case.
    std::string maxIndex = Count(1024);
    std::vector<Item> maxItems;
    for (int i = 0; i < 1024; ++i) {
        maxIndex += IndexRecord("n" + std::to_string(i), i);
        maxItems.push_back({"n" + std::to_string(i), i});
    }
    // Byte strings with embedded zeros need an explicit length or the s suffix, or they would end
    // at the first zero. The cut positions follow the record layout: a four-byte ignored word, the
    // name with its terminator, a four-byte offset. So two.substr(0, 6) holds the word and two
    // characters of the name. Most bad counts are followed by a valid record, which must still not
    // be returned.
    const struct {
        const char* what;
        std::string bytes;
        std::vector<Item> items;
        bool outOfRange;
    } cases[] = {
        {"empty file", "", {}, false},
        {"one byte", "\x01", {}, false},
        {"three bytes", std::string("\x01\x00\x00", 3), {}, false},
        {"count 0", Count(0) + one, {}, true},
        {"count -1", Count(-1) + one, {}, true},
        {"count 1025", Count(1025) + one, {}, true},
        {"count INT32_MIN", Count(INT32_MIN), {}, true},
        {"count 1024", maxIndex, maxItems, false},
        {"three records",
         Count(3) + one + two + three,
         {{"a\\b", 77}, {"c\\d", 88}, {"e\\f", 99}},
         false},
        {"extra bytes after the index", Count(1) + one + "garbage", {{"a\\b", 77}}, false},
        {"ends in the count's records", Count(1), {}, false},
        {"ends inside the first ignored word", Count(1) + "\0\0"s, {}, false},
        {"ends inside the first name", Count(1) + Int32Bytes(0) + "abc", {}, false},
        {"ends inside the first offset", Count(1) + one.substr(0, one.size() - 1), {}, false},
        {"ends inside the second ignored word",
         Count(3) + one + two.substr(0, 2),
         {{"a\\b", 77}},
         false},
        {"ends inside the second name", Count(3) + one + two.substr(0, 6), {{"a\\b", 77}}, false},
        {"ends inside the second offset",
         Count(3) + one + two.substr(0, two.size() - 2),
         {{"a\\b", 77}},
         false},
        {"empty name", Count(1) + IndexRecord("", 5), {{"", 5}}, false},
        {"ignored word all ones", Count(1) + IndexRecord("x\\y", 9, -1), {{"x\\y", 9}}, false},
        {"negative offset kept as stored",
         Count(1) + IndexRecord("x\\y", -4),
         {{"x\\y", -4}},
         false},
        {"1251 name decoded",
         Count(1) + IndexRecord("%InstallDir%\\\xCA\xE2\xE5\xED\xEB\xE0\xF0", 1),
         {{"%InstallDir%\\Квенлар", 1}},
         false},
        {"0x98 survives", Count(1) + IndexRecord("\x98", 1), {{"\xC2\x98", 1}}, false},
    };
    for (const auto& c : cases) {
        MemorySystem sys;
        sys.AddFile(kPath, c.bytes);
        const ArchiveIndex index = ReadIndexOf(sys);
        EXPECT_EQ(Items(index), c.items) << c.what;
        EXPECT_EQ(index.countOutOfRange, c.outOfRange) << c.what;
        // Fewer than four bytes cannot hold the count. The flag must stay clear for a count that
        // is present but out of range, and for one whose records are missing.
        EXPECT_EQ(index.noCount, c.bytes.size() < 4) << c.what;
    }
}

// The short record after the long one shows that reading goes on at the right byte: a slip while
// joining the pieces of the first name would spoil the second name or offset.
TEST(ReadArchiveIndex, NamesLongerThanOneBufferFill) {
    const std::string longName(200000, 'x');
    const std::string bytes = Count(2) + IndexRecord(longName, 1) + IndexRecord("tail", 2);
    MemorySystem sys;
    sys.AddFile(kPath, bytes);
    EXPECT_EQ(Items(ReadIndexOf(sys)), (std::vector<Item>{{longName, 1}, {"tail", 2}}));
}

TEST(ReadArchiveIndex, ReadFaultsEndTheIndexAtTheLastCompleteRecord) {
    const std::string bytes = BuildArchive({{"a\\1", "x"}, {"b\\2", "y"}, {"c\\3", "z"}});
    const auto offsets = BlockOffsets({{"a\\1", "x"}, {"b\\2", "y"}, {"c\\3", "z"}});
    // Four bytes of count, then twelve for the first record (word 4, name 3 and terminator 1,
    // offset 4), then six into the second: byte 22, two characters into its name. Only the first
    // record is complete there.
    const int64_t insideSecond = 4 + 12 + 6;
    const struct {
        const char* what;
        void (MemorySystem::*fault)(const std::string&, int64_t);
        // A byte position for the two faults, but the piece size for DeliverInPieces.
        int64_t position;
        size_t items;
    } cases[] = {
        {"read error in the second record", &MemorySystem::FailReadsFrom, insideSecond, 1},
        {"file cut in the second record", &MemorySystem::EndReadsAt, insideSecond, 1},
        {"read error in the count", &MemorySystem::FailReadsFrom, 2, 0},
        {"pieces of one byte", &MemorySystem::DeliverInPieces, 1, 3},
        {"pieces of five bytes", &MemorySystem::DeliverInPieces, 5, 3},
    };
    for (const auto& c : cases) {
        MemorySystem sys;
        sys.AddFile(kPath, bytes);
        (sys.*c.fault)(kPath, c.position);
        const ArchiveIndex index = ReadIndexOf(sys);
        EXPECT_EQ(index.items.size(), c.items) << c.what;
        EXPECT_FALSE(index.countOutOfRange) << c.what;
        // A failed read is no file too short for its count.
        EXPECT_FALSE(index.noCount) << c.what;
        // Short pieces are no end of file: with one or five bytes per read all three records must
        // arrive and the index must not count as cut short.
        EXPECT_EQ(index.cutShort, c.items < 3) << c.what;
        if (c.items == 3) {
            // The last offset is the last field read, so it comes out right only if every piece
            // before it was joined in order.
            EXPECT_EQ(index.items[2].Offset, offsets[2]) << c.what;
        }
    }
}

// A block is a four-byte size followed by its content, so it fits when offset + 4 + size is at
// most the file's length. The first block fills bytes 0 to 6, the negative size 7 to 10, and the
// last four bytes read as the little-endian size 0x04030201.
TEST(EntryData, StoredSizeAndBlockBounds) {
    // [0] block of 3 bytes at offset 0; then a negative size; the file is 15 bytes long.
    const std::string bytes = DataBlock("abc") + DataBlock(-5, "") + "\x01\x02\x03\x04";
    ASSERT_EQ(bytes.size(), 15u);
    const struct {
        const char* what;
        int32_t offset;
        std::optional<int32_t> size;
        bool inside;  // when the size was read
    } cases[] = {
        {"block at the start", 0, 3, true},
        {"negative stored size", 7, -5, false},
        {"size whose content would pass the end", 11, 0x04030201, false},
        {"negative offset", -1, std::nullopt, false},
        {"offset at the end", 15, std::nullopt, false},
        {"offset far beyond the end", INT32_MAX, std::nullopt, false},
        {"size cut off by the end", 13, std::nullopt, false},
    };
    MemorySystem sys;
    sys.AddFile(kPath, bytes);
    auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    for (const auto& c : cases) {
        const auto size = ReadStoredSize(*file, c.offset);
        EXPECT_EQ(size, c.size) << c.what;
        // Without a size there is no block to measure, so the cases expecting nullopt skip the
        // bounds check.
        if (size) {
            EXPECT_EQ(BlockInsideArchive(*file, c.offset, *size), c.inside) << c.what;
        }
    }
    // The block may end exactly at the end of the file, not one byte later.
    EXPECT_TRUE(BlockInsideArchive(*file, 11, 0));
    EXPECT_FALSE(BlockInsideArchive(*file, 11, 1));
    EXPECT_TRUE(BlockInsideArchive(*file, 0, 11));
    // The sum here is 4294967298, which wraps to 2 in 32 bits and would then seem to fit; the
    // check has to add in a wider type.
    EXPECT_FALSE(BlockInsideArchive(*file, INT32_MAX, INT32_MAX));
}

// The block starts at 3, its size takes bytes 3 to 6, and the copy must begin at byte 7 without
// being told so.
TEST(EntryData, StoredSizeReadLeavesThePositionAtTheContent) {
    MemorySystem sys;
    sys.AddFile(kPath, "pad" + DataBlock("content"));
    sys.AddFile("C:\\out", "");
    auto in = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    auto out = sys.OpenExistingForWriting("C:\\out");
    ASSERT_EQ(ReadStoredSize(*in, 3), 7);
    ContentCopier copier;
    EXPECT_EQ(copier.Copy(*in, *out, 7), ContentCopier::Copied);
    EXPECT_EQ(sys.Content("C:\\out"), "content");
}

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The first term alone repeats every 256 bytes, so a chunk written twice or in the wrong
        // order could go unnoticed. Adding i / 977 shifts the sequence by one every 977 bytes:
        // byte 976 gets 112, byte 977 gets 244 instead of 243.
        s[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    }
    return s;
}

TEST(EntryData, CopiesLargeContentInBoundedChunks) {
    // The 17 extra bytes leave an uneven remainder, and the text stored after the content shows
    // that the copy stops at the requested size and not at the end of the file.
    const std::string big = Pattern(3 * 1024 * 1024 + 17);
    MemorySystem sys;
    sys.AddFile(kPath, big + "after");
    sys.AddFile("C:\\out", "");
    auto in = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    auto out = sys.OpenExistingForWriting("C:\\out");
    ContentCopier copier;
    EXPECT_EQ(copier.Copy(*in, *out, static_cast<int64_t>(big.size())), ContentCopier::Copied);
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
    EXPECT_TRUE(sys.Content("C:\\out") == big);
    EXPECT_LE(sys.largestRead, ContentCopier::kChunkSize);
}

TEST(EntryData, CopyFailures) {
    const std::string data = Pattern(3 * 1024 * 1024);
    const int64_t size = static_cast<int64_t>(data.size());
    const struct {
        const char* what;
        // In these three fields -1 means no fault. Zero cannot serve for that, as a disk with no
        // free space is a case of its own.
        int64_t failReadsFrom;
        int64_t endReadsAt;
        int64_t freeSpace;
        ContentCopier::Result result;
    } cases[] = {
        {"read error in the second chunk", 1500000, -1, -1, ContentCopier::ReadFailed},
        {"file cut in the last chunk", -1, size - 1, -1, ContentCopier::ReadFailed},
        {"disk full in the third chunk", -1, -1, size - 10, ContentCopier::WriteFailed},
        {"disk full at once", -1, -1, 0, ContentCopier::WriteFailed},
        {"exactly enough space", -1, -1, size, ContentCopier::Copied},
    };
    for (const auto& c : cases) {
        MemorySystem sys;
        sys.AddFile(kPath, data);
        sys.AddFile("C:\\out", "");
        if (c.failReadsFrom >= 0) {
            sys.FailReadsFrom(kPath, c.failReadsFrom);
        }
        if (c.endReadsAt >= 0) {
            sys.EndReadsAt(kPath, c.endReadsAt);
        }
        sys.SetFreeSpace(c.freeSpace);
        auto in = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        auto out = sys.OpenExistingForWriting("C:\\out");
        ContentCopier copier;
        // A source that ends one byte early must report ReadFailed, not a shorter success, and
        // space for exactly the content must be enough.
        EXPECT_EQ(copier.Copy(*in, *out, size), c.result) << c.what;
    }
}

}  // namespace
