// The second archive layout from the reader's side: every field that can lie is refused with
// its own error before anything is believed, nothing is sized from a claimed count, what an
// entry yields is checked against its size and hash, and the integrity check seals it whole.
// Format-1 readers refuse it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ArchiveReader.h"
#include "Format2Builder.h"
#include "Format2EntryReader.h"
#include "Format2IndexReader.h"
#include "Global.h"
#include "MemorySystem.h"

namespace {

using namespace format2_test;
using f2::Format2EntryReader;
using f2::Format2IndexReader;
using f2::IndexError;
using Step = Format2EntryReader::Step;

// Archives are built in memory, changed in one chosen way, and read back to see which verdict
// comes out. Build lays out header, records and blocks and tells where each record and block lies,
// and Sealed appends the trailer that matches the body at that moment, so an edit made before it
// differs from one made after. An index reader must open without error before records are asked of
// it, and its error is looked at again once they run out. A record, from the index or straight
// from the layout, then starts an entry reader, which hands out chunks until a final step. Both
// readers work on the same open file.
const std::string kPath = "C:\\upd\\ProgramFiles.dt";

// The number in each line follows from the length so far, which keeps the text compressible
// without being one repeated line. With seed 1 the first line is "entry 7919" and, 12 bytes later,
// the next is "entry 7931". Seeds lie 7919 apart and the length adds at most 96, so two seeds
// share no line. The loop overshoots and the cut brings it to the exact size.
std::string Text(size_t size, unsigned seed) {
    std::string s;
    while (s.size() < size) s += "entry " + std::to_string(seed * 7919 + s.size() % 97) + "\r\n";
    s.resize(size);
    return s;
}

const std::vector<Planned> kPlanned = {
    {"%InstallDir%\\a.txt", "hello"},
    {"%InstallDir%\\data\\big.txt", Text(200000, 1), f2::Method::Zstd},
    {"%InstallDir%\\Довідка\\日本語.txt", "", f2::Method::Stored},
};

// On a failure the records that came before the bad one stay in the list, so a test that wants a
// whole index has to check the error first.
struct Read {
    IndexError error = IndexError::None;
    std::vector<f2::Record> records;
    int64_t largestRead = 0;
};

// The optional hook runs after the file is added and before it is opened, which is where a test
// plants read failures.
Read ReadIndex(const std::string& bytes,
               const std::function<void(MemorySystem&)>& prepare = nullptr) {
    MemorySystem sys;
    sys.AddFile(kPath, bytes);
    if (prepare)
        prepare(sys);
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    Format2IndexReader reader(*file);
    Read r;
    r.error = reader.Open();
    f2::Record record;
    while (r.error == IndexError::None && reader.Next(record)) r.records.push_back(record);
    // Next returns false both at the end and at a bad record, so Error has to be asked to tell
    // them apart. An error from Open is kept as it is.
    if (r.error == IndexError::None)
        r.error = reader.Error();
    // The largest single read is copied out because the memory system goes away with this call.
    r.largestRead = sys.largestRead;
    return r;
}

TEST(Format2Index, AGoodIndexGivesEveryRecordAsWritten) {
    const Layout layout = Build(kPlanned);
    const Read r = ReadIndex(Sealed(layout.body));
    ASSERT_EQ(r.error, IndexError::None) << f2::IndexErrorCode(r.error);
    ASSERT_EQ(r.records.size(), kPlanned.size());
    for (size_t i = 0; i < kPlanned.size(); ++i) {
        EXPECT_EQ(r.records[i].name, kPlanned[i].name);
        EXPECT_EQ(r.records[i].size, kPlanned[i].content.size());
        EXPECT_EQ(r.records[i].offset, layout.records[i].offset);
        EXPECT_EQ(r.records[i].storedSize, layout.records[i].storedSize);
        EXPECT_EQ(r.records[i].hash, layout.records[i].hash);
    }
}

TEST(Format2Index, ARecordLongerThanOneBufferFillAndTheLongestName) {
    // Names of 32767 bytes cross the reader's 64 KiB buffer from record to record.
    std::vector<Planned> planned;
    for (int i = 0; i < 5; ++i) {
        // Five records of about 32 KiB come to some 160 KiB, so a 64 KiB buffer is filled at least
        // three times and some name is split between two fills. Each name has its own letter, so
        // bytes left over from an earlier fill would show in the comparison.
        planned.push_back({"%InstallDir%\\" + std::string(32767 - 14, char('a' + i)), "x"});
    }
    const Read r = ReadIndex(Sealed(Build(planned).body));
    ASSERT_EQ(r.error, IndexError::None) << f2::IndexErrorCode(r.error);
    ASSERT_EQ(r.records.size(), 5u);
    EXPECT_EQ(r.records[4].name, planned[4].name);
}

// The second file's content is laid out last, right before the trailer, where a signature record
// would be. With SHA-256 those bytes are taken as the record, so the file's own block now reaches
// into it and is refused. With XXH3 the same bytes are plain content.
TEST(Format2Index, OnlyAnSha256ArchiveHasASignatureRecord) {
    // The last file of an XXH3 archive may end with what looks like a record.
    const std::string lookalike = std::string(archive::kSignatureMark) + std::string(112, 'x');
    const std::vector<Planned> planned = {{"%InstallDir%\\a.txt", "hello"},
                                          {"%InstallDir%\\b.bin", lookalike}};
    for (const f2::HashKind kind : {f2::HashKind::Xxh3, f2::HashKind::Sha256}) {
        MemorySystem sys;
        sys.AddFile(kPath, Sealed(Build(planned, 0, false, kind).body));
        const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        Format2IndexReader reader(*file);
        ASSERT_EQ(reader.Open(), IndexError::None);
        const bool sha256 = kind == f2::HashKind::Sha256;
        EXPECT_EQ(reader.Signed(), sha256);
        f2::Record record;
        // The walk has to be finished before Error is asked: the first record is good under both
        // kinds, and only the second can bring the refusal.
        while (reader.Next(record)) {
        }
        EXPECT_EQ(reader.Error(), sha256 ? IndexError::BlockOutside : IndexError::None);
    }
}

// Reading an entry moves the position of the file that the index reader also uses. The index
// reader must therefore find its own place again at every refill, or it would take block bytes for
// records.
TEST(Format2Index, EntriesReadBetweenRecordsOfAnIndexOfManyBufferFills) {
    std::vector<Planned> planned;
    for (int i = 0; i < 3000; ++i) {
        planned.push_back({"%InstallDir%\\folder\\file number " + std::to_string(10000 + i),
                           "content " + std::to_string(i)});
    }
    const Layout layout = Build(planned);
    // Guards the test itself: with a smaller index the buffer would hold everything and no refill
    // would happen after an entry was read.
    ASSERT_GT(layout.indexEnd, 3u * 64 * 1024);
    MemorySystem sys;
    sys.AddFile(kPath, Sealed(layout.body));
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    Format2IndexReader index(*file);
    ASSERT_EQ(index.Open(), IndexError::None);
    Format2EntryReader reader;
    f2::Record record;
    size_t i = 0;
    while (index.Next(record)) {
        ASSERT_EQ(record.name, planned[i].name);
        reader.Start(*file, record, f2::HashKind::Xxh3);
        std::string out;
        Step step;
        while ((step = reader.Next()) == Step::Chunk) {
            out.append(reinterpret_cast<const char*>(reader.Chunk().data()), reader.Chunk().size());
        }
        ASSERT_EQ(step, Step::Done);
        ASSERT_EQ(out, planned[i].content);
        ++i;
    }
    EXPECT_EQ(index.Error(), IndexError::None);
    EXPECT_EQ(i, planned.size());
    // The total of the sizes equals the distance from the first block to the end of the last
    // because these entries are stored as they are, all differ, and lie end to end. A compressed
    // entry in the list would break this equality.
    EXPECT_EQ(index.TotalSize(), layout.records.back().offset + layout.records.back().storedSize -
                                     layout.records.front().offset);
}

// The layout is passed by value, so each case edits its own copy and cannot spoil another.
struct Malformed {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* label;
    // Turns the good layout into the bytes to read.
    std::function<std::string(Layout)> make;
    IndexError expected;
};

// Turns a field's place within a record into its place in the body. The record number is not
// checked against the layout.
size_t Field(const Layout& l, size_t record, size_t field) {
    return l.recordAt[record] + field;
}

// A entry set whose first block comes after a one-byte gap, so that the index end can grow
// by a byte without touching a block.
const std::vector<Planned> kTwo = {{"%InstallDir%\\a.txt", "hello"},
                                   {"%InstallDir%\\b.txt", Text(5000, 2), f2::Method::Zstd}};

class Format2Malformed : public testing::TestWithParam<Malformed> {};

TEST_P(Format2Malformed, IsRefusedWithItsKindReadingLittle) {
    const Malformed& c = GetParam();
    const Read r = ReadIndex(c.make(Build(kTwo, /*gap=*/1)));
    EXPECT_EQ(f2::IndexErrorCode(r.error), f2::IndexErrorCode(c.expected));
    // Reads go through the reader's own buffer whatever the header claims.
    EXPECT_LE(r.largestRead, 64 * 1024);
}

// Most cases edit the body and then seal it, so the trailer's size and mark are right and the
// refusal comes from the edited field alone. The trailer cases change the bytes after sealing. The
// first cut leaves 63 bytes, one fewer than the 32-byte header and 32-byte trailer need together.
INSTANTIATE_TEST_SUITE_P(
    Table, Format2Malformed,
    testing::Values(
        Malformed{"TooShortForAnyArchive", [](Layout l) { return Sealed(l.body).substr(0, 63); },
                  IndexError::TooShort},
        Malformed{"TooShortForOneRecord",
                  [](Layout l) { return Sealed(l.body.substr(0, 32 + 40)); }, IndexError::TooShort},
        Malformed{"BadMagic",
                  [](Layout l) {
                      // The magic is the first four bytes, "QNL2", and here differs only in its
                      // last character.
                      l.body[3] = '1';
                      return Sealed(l.body);
                  },
                  IndexError::BadMagic},
        Malformed{"UnknownHashKind",
                  [](Layout l) {
                      PutU32(l.body, 4, 3);
                      return Sealed(l.body);
                  },
                  IndexError::UnknownHashKind},
        Malformed{"ReservedNotZero",
                  [](Layout l) {
                      PutU64(l.body, 24, 1);
                      return Sealed(l.body);
                  },
                  IndexError::ReservedNotZero},
        Malformed{"CountZero",
                  [](Layout l) {
                      PutU64(l.body, 8, 0);
                      return Sealed(l.body);
                  },
                  IndexError::CountOutOfRange},
        Malformed{"CountOverTheCap",
                  [](Layout l) {
                      // One over the cap is refused for the count itself. The cap is still
                      // allowed, as the next case shows by failing on a later check.
                      PutU64(l.body, 8, f2::kMaxEntries + 1);
                      return Sealed(l.body);
                  },
                  IndexError::CountOutOfRange},
        Malformed{"SixteenMillionEntriesInAFewBytes",
                  [](Layout l) {
                      // The count passes, but the index end is far too low for that many records
                      // of the smallest size. Comparing the two refuses the claim before any
                      // record is read.
                      PutU64(l.body, 8, f2::kMaxEntries);
                      return Sealed(l.body);
                  },
                  IndexError::IndexEndOutOfRange},
        Malformed{"IndexEndBelowWhatTheCountNeeds",
                  [](Layout l) {
                      // The lowest index end for two entries is the 32-byte header plus two
                      // records of the smallest size, and this is one byte less.
                      PutU64(l.body, 16, 32 + 2 * f2::MinRecordSize(f2::HashKind::Xxh3) - 1);
                      return Sealed(l.body);
                  },
                  IndexError::IndexEndOutOfRange},
        Malformed{"IndexEndInsideTheTrailer",
                  [](Layout l) {
                      // The trailer starts where the body ends, so this index end lies one byte
                      // inside it.
                      PutU64(l.body, 16, l.body.size() + 1);
                      return Sealed(l.body);
                  },
                  IndexError::IndexEndOutOfRange},
        Malformed{"IndexEndPast2To64",
                  [](Layout l) {
                      // Adding anything to this value before comparing would wrap it round to a
                      // small number that looks in range.
                      PutU64(l.body, 16, UINT64_MAX);
                      return Sealed(l.body);
                  },
                  IndexError::IndexEndOutOfRange},
        Malformed{"TrailerMarkChanged",
                  [](Layout l) {
                      // Sealing comes first here, since it writes a good mark and would undo the
                      // change.
                      std::string bytes = Sealed(l.body);
                      bytes.back() = 'X';
                      return bytes;
                  },
                  IndexError::BadTrailer},
        Malformed{"TrailerSizeNotTheFiles", [](Layout l) { return Sealed(l.body) + "!"; },
                  IndexError::BadTrailer},
        Malformed{"LastRecordRunsPastTheIndexEnd",
                  [](Layout l) {
                      // The header still passes, as the value is above the minimum for two
                      // records. The last record then lacks the final byte of its name.
                      PutU64(l.body, 16, l.indexEnd - 1);
                      return Sealed(l.body);
                  },
                  IndexError::RecordPastIndexEnd},
        Malformed{"BytesLeftAfterTheLastRecord",
                  [](Layout l) {
                      PutU64(l.body, 16, l.indexEnd + 1);
                      return Sealed(l.body);
                  },
                  IndexError::BytesAfterRecords},
        Malformed{"UnknownMethod",
                  [](Layout l) {
                      l.body[Field(l, 1, kMethodField)] = 2;
                      return Sealed(l.body);
                  },
                  IndexError::UnknownMethod},
        Malformed{"StoredEntryWhoseStoredSizeIsNotItsSize",
                  [](Layout l) {
                      // "hello" is 5 bytes, and an entry kept without compression must have a
                      // stored size equal to its size.
                      PutU64(l.body, Field(l, 0, kStoredSizeField), 4);
                      return Sealed(l.body);
                  },
                  IndexError::StoredSizeMismatch},
        Malformed{"NameLengthZero",
                  [](Layout l) {
                      l.body[Field(l, 0, kNameLengthField)] = 0;
                      l.body[Field(l, 0, kNameLengthField) + 1] = 0;
                      return Sealed(l.body);
                  },
                  IndexError::NameLength},
        Malformed{"NameLengthOver32767",
                  [](Layout l) {
                      l.body[Field(l, 0, kNameLengthField)] = 0;
                      // The length is two bytes, low byte first, so 0x00 0x80 reads as 32768, one
                      // over the longest name.
                      l.body[Field(l, 0, kNameLengthField) + 1] = char(0x80);
                      return Sealed(l.body);
                  },
                  IndexError::NameLength},
        Malformed{"NameNotUtf8",
                  [](Layout l) {
                      // The folder macro and its backslash take 13 bytes and "a" one more, so this
                      // replaces the dot. 0xC3 opens a two-byte character, but the "t" after it
                      // cannot continue one.
                      l.body[Field(l, 0, kNameField) + 14] = char(0xC3);
                      return Sealed(l.body);
                  },
                  IndexError::NameNotUtf8},
        Malformed{"NameWithAZeroByte",
                  [](Layout l) {
                      // A zero byte is valid UTF-8, so it passes the encoding check and is left
                      // for the name rules to refuse.
                      l.body[Field(l, 0, kNameField) + 14] = '\0';
                      return Sealed(l.body);
                  },
                  IndexError::NameBreaksRules},
        Malformed{"MacroInTheWrongCase",
                  [](Layout l) {
                      l.body[Field(l, 1, kNameField) + 1] = 'i';
                      return Sealed(l.body);
                  },
                  IndexError::NameBreaksRules},
        Malformed{"BlockInsideTheIndex",
                  [](Layout l) {
                      PutU64(l.body, Field(l, 1, kOffsetField), l.indexEnd - 10);
                      return Sealed(l.body);
                  },
                  IndexError::BlockOutside},
        Malformed{"BlockRunningIntoTheTrailer",
                  [](Layout l) {
                      // The distance from the block's start to the trailer, plus one: the block
                      // ends one byte too late.
                      PutU64(l.body, Field(l, 1, kStoredSizeField),
                             l.body.size() - l.records[1].offset + 1);
                      return Sealed(l.body);
                  },
                  IndexError::BlockOutside},
        Malformed{"BlockWhoseEndWrapsPast2To64",
                  [](Layout l) {
                      // The start is valid by itself. With a stored size of 2^64 - 2 the end is
                      // index end + 2 + 2^64 - 2, which wraps to exactly the index end, so a check
                      // that simply added the two would see a block inside the file.
                      PutU64(l.body, Field(l, 1, kOffsetField), l.indexEnd + 2);
                      PutU64(l.body, Field(l, 1, kStoredSizeField), UINT64_MAX - 1);
                      return Sealed(l.body);
                  },
                  IndexError::BlockOutside},
        Malformed{"BlockRunningIntoTheSignatureRecord",
                  [](Layout) {
                      // Needs its own layout, because only a SHA-256 archive has the signature
                      // record set apart from the blocks. The last block ends where that record
                      // begins, so one more byte reaches into it.
                      Layout s = Build(kTwo, 1, /*signatureRecord=*/true, f2::HashKind::Sha256);
                      PutU64(s.body, Field(s, 1, kStoredSizeField), s.records[1].storedSize + 1);
                      return Sealed(s.body);
                  },
                  IndexError::BlockOutside},
        Malformed{"SizesAddingUpPast2To64",
                  [](Layout l) {
                      PutU64(l.body, Field(l, 0, kSizeField), uint64_t{1} << 63);
                      // The first entry is marked as compressed, since a stored one would already
                      // be refused for its stored size. The two sizes of 2^63 then add up to 2^64,
                      // which wraps to 0.
                      l.body[Field(l, 0, kMethodField)] = 1;
                      PutU64(l.body, Field(l, 1, kSizeField), uint64_t{1} << 63);
                      return Sealed(l.body);
                  },
                  IndexError::SizeOverflow}),
    [](const testing::TestParamInfo<Malformed>& info) { return std::string(info.param.label); });

TEST(Format2Index, AFailedReadIsNoFormatError) {
    const std::string bytes = Sealed(Build(kTwo).body);
    // The failures start in the header, in the records and in the last field of the trailer. Each
    // must come out as a failed read, so that a bad disk is not reported as a bad archive.
    for (const int64_t at : {int64_t{0}, int64_t{40}, int64_t(bytes.size()) - 8}) {
        const Read r = ReadIndex(bytes, [at](MemorySystem& sys) { sys.FailReadsFrom(kPath, at); });
        EXPECT_EQ(r.error, IndexError::ReadFailed) << at;
    }
}

// Whatever bytes change, the readers end in a verdict: no crash, no more bytes than a record
// claims, and Done only for bytes that are a file of the archive.
TEST(Format2Index, ChangedBytesNeverPassForOtherContent) {
    const std::vector<Planned> planned = {{"%InstallDir%\\a.txt", "hello"},
                                          {"%InstallDir%\\b.txt", Text(20000, 6), f2::Method::Zstd},
                                          {"%InstallDir%\\c.txt", ""}};
    const Layout layout = Build(planned);
    const std::string good = Sealed(layout.body);
    Format2EntryReader reader(nullptr, 4096);
    // A fixed seed makes each run change the same bytes, so the round number in a failure message
    // is enough to find the case again.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        // One to three bytes change per round, and the file is not sealed again. Only the checks
        // of the two readers stand between these bytes and a Done.
        for (uint32_t n = 1 + next() % 3; n > 0; --n) {
            // Most changes go to the header and index, where every field is checked.
            const size_t span = next() % 4 ? size_t(layout.indexEnd) : bytes.size();
            bytes[next() % span] = static_cast<char>(next() >> 24);
        }
        MemorySystem sys;
        sys.AddFile(kPath, bytes);
        const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        Format2IndexReader index(*file);
        if (index.Open() != IndexError::None)
            continue;
        f2::Record record;
        while (index.Next(record)) {
            reader.Start(*file, record, f2::HashKind::Xxh3);
            std::string out;
            Step step;
            // A changed record may claim an enormous size, so the loop gives up after about 1 MiB.
            // It then leaves with the step still at Chunk, and the content check below is skipped.
            while ((step = reader.Next()) == Step::Chunk && out.size() <= (1 << 20)) {
                out.append(reinterpret_cast<const char*>(reader.Chunk().data()),
                           reader.Chunk().size());
            }
            ASSERT_LE(out.size(), record.size) << round;
            if (step == Step::Done) {
                // The content is compared with all three files, not with the one of the record's
                // name, because the name may have been changed as well.
                EXPECT_TRUE(out == "hello" || out == planned[1].content || out.empty()) << round;
            }
        }
    }
}

// XXH3 is a fast checksum, not a cryptographic hash: different content with the same value can be
// made on purpose, so a signature over it would not vouch for the bytes.
TEST(Format2Index, OnlySha256ServesAKeyedReader) {
    EXPECT_TRUE(f2::KeyedReaderAccepts(f2::HashKind::Sha256));
    EXPECT_FALSE(f2::KeyedReaderAccepts(f2::HashKind::Xxh3));
}

// ---- Entries ------------------------------------------------------------------------------

struct Entry {
    Step step = Step::Chunk;
    std::string bytes;
};

// Runs one entry to its final step and collects what it yields, also when it ends badly. The hash
// kind is fixed to XXH3, so records of a SHA-256 archive do not belong here.
Entry ReadEntry(Format2EntryReader& reader, SysFile& file, const f2::Record& record) {
    reader.Start(file, record, f2::HashKind::Xxh3);
    Entry e;
    while ((e.step = reader.Next()) == Step::Chunk) {
        const auto chunk = reader.Chunk();
        e.bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    }
    EXPECT_EQ(reader.Next(), e.step);  // the end stays
    return e;
}

TEST(Format2Entry, OneReaderYieldsEachEntryAndKeepsItsMemory) {
    std::vector<Planned> planned = kPlanned;
    // The same content and method as the second entry, so the builder writes one block and both
    // records point to it. Reading it twice shows that the reader goes back to an earlier offset.
    planned.push_back({"%InstallDir%\\copy.txt", kPlanned[1].content, f2::Method::Zstd});  // shared
    planned.push_back({"%InstallDir%\\stored.bin", Text(3 << 20, 3)});  // crosses chunks
    const Layout layout = Build(planned);
    ASSERT_EQ(layout.records[3].offset, layout.records[1].offset);
    MemorySystem sys;
    sys.AddFile(kPath, Sealed(layout.body));
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    Format2EntryReader reader;
    reader.Reserve();
    const size_t memory = reader.MemoryInUse();
    for (size_t i = 0; i < planned.size(); ++i) {
        const Entry e = ReadEntry(reader, *file, layout.records[i]);
        EXPECT_EQ(e.step, Step::Done) << i;
        EXPECT_TRUE(e.bytes == planned[i].content) << i;
        EXPECT_EQ(reader.Delivered(), planned[i].content.size());
    }
    // The bound is 1 MiB above what was reserved. A reader that held the whole 3 MiB entry, or
    // took new memory for every entry, would exceed it.
    EXPECT_LE(reader.MemoryInUse(), memory + (size_t{1} << 20));
}

TEST(Format2Entry, EveryWayTheBytesCanBeWrongHasItsStep) {
    const std::string big = Text(300000, 4);
    const Layout layout =
        Build({{"%InstallDir%\\z", big, f2::Method::Zstd}, {"%InstallDir%\\s", "stored bytes"}});
    const std::string bytes = Sealed(layout.body);
    const f2::Record z = layout.records[0];
    const f2::Record s = layout.records[1];
    // A frame whose header asks for a 2^28 window: no single segment, no content size, one raw
    // last block of one byte.
    const std::string wideFrame =
        std::string("\x28\xB5\x2F\xFD\x00\x90", 6) + std::string("\x09\x00\x00", 3) + "w";
    const struct {
        const char* what;
        // Gets the sealed bytes and a copy of the record, and may change either. No index reader
        // looks at the record first, so the entry reader has to refuse nonsense such as an unknown
        // method by itself.
        std::function<void(std::string&, f2::Record&)> change;
        Step expected;
    } cases[] = {
        {"frame damaged in its middle",
         [&](std::string& b, f2::Record&) { b[z.offset + z.storedSize / 2] ^= 0x55; },
         Step::Damaged},
        {"frame cut short", [](std::string&, f2::Record& r) { r.storedSize -= 20; }, Step::Damaged},
        {"no frame at all", [](std::string& b, f2::Record& r) { b[r.offset] ^= 0x01; },
         Step::Damaged},
        {"decodes to more than recorded", [](std::string&, f2::Record& r) { r.size -= 1; },
         Step::Longer},
        {"decodes to less than recorded", [](std::string&, f2::Record& r) { r.size += 1; },
         Step::Shorter},
        {"the hash is not the bytes'", [](std::string&, f2::Record& r) { r.hash[7] ^= 1; },
         Step::HashMismatch},
        {"a window over the cap",
         [&](std::string& b, f2::Record& r) {
             b.replace(r.offset, wideFrame.size(), wideFrame);
             // Both sizes are set to fit the new frame, which holds one byte of content, so the
             // window is the first thing left to refuse.
             r.storedSize = wideFrame.size();
             r.size = 1;
         },
         Step::WindowTooLarge},
        {"unknown method", [](std::string&, f2::Record& r) { r.method = 7; }, Step::Damaged},
    };
    // One reader serves all the cases, so each start must also clear what a failed entry left
    // behind.
    Format2EntryReader reader;
    for (const auto& c : cases) {
        std::string b = bytes;
        f2::Record r = z;
        c.change(b, r);
        MemorySystem sys;
        sys.AddFile(kPath, b);
        const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        const Entry e = ReadEntry(reader, *file, r);
        EXPECT_EQ(int(e.step), int(c.expected)) << c.what;
        // Holds for every outcome, also when the frame decodes to more: the surplus is not handed
        // out.
        EXPECT_LE(e.bytes.size(), r.size) << c.what;
    }
    // Stored entries: the same checks without a decoder.
    const struct {
        const char* what;
        std::function<void(f2::Record&)> change;
        Step expected;
    } stored[] = {
        {"intact", [](f2::Record&) {}, Step::Done},
        {"the hash is not the bytes'", [](f2::Record& r) { r.hash[0] ^= 1; }, Step::HashMismatch},
        {"stored size not the size", [](f2::Record& r) { r.storedSize += 1; }, Step::Damaged},
    };
    for (const auto& c : stored) {
        f2::Record r = s;
        c.change(r);
        MemorySystem sys;
        sys.AddFile(kPath, bytes);
        const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        EXPECT_EQ(int(ReadEntry(reader, *file, r).step), int(c.expected)) << c.what;
    }
    for (const f2::Record& r : {z, s}) {
        MemorySystem sys;
        sys.AddFile(kPath, bytes);
        // Reads fail from the fourth byte of the block on. Even the 12-byte stored entry is hit
        // inside its content, and the result must be a failed read, not damage.
        sys.FailReadsFrom(kPath, static_cast<int64_t>(r.offset + 3));
        const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
        EXPECT_EQ(ReadEntry(reader, *file, r).step, Step::ReadFailed) << r.offset;
    }
}

TEST(Format2Entry, Sha256WithoutCryptoCannotBeTold) {
    const Layout layout = Build({{"%InstallDir%\\s", "x"}});
    MemorySystem sys;
    sys.AddFile(kPath, Sealed(layout.body));
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    Format2EntryReader reader;
    // This reader was given no crypto, so it cannot compute SHA-256. The end is HashFailed and not
    // HashMismatch, because nothing was compared and the bytes may well be right.
    reader.Start(*file, layout.records[0], f2::HashKind::Sha256);
    Step step;
    while ((step = reader.Next()) == Step::Chunk) {
    }
    EXPECT_EQ(step, Step::HashFailed);
}

// A file of more than 4 GiB with a few bytes of its own and zeros elsewhere.
class SparseFile : public SysFile {
  public:
    SparseFile(uint64_t size, std::map<uint64_t, std::string> pieces)
        : size_(size), pieces_(std::move(pieces)) {}
    int64_t Read(void* buffer, int64_t size) override {
        // A position past the end is first lowered to the size, so the subtraction gives 0 instead
        // of wrapping and the read returns no bytes.
        const uint64_t n = std::min<uint64_t>(uint64_t(size), size_ - std::min(position_, size_));
        auto* out = static_cast<char*>(buffer);
        std::memset(out, 0, n);
        for (const auto& [at, bytes] : pieces_) {
            // Copies the part of the piece that this read covers. For a 10-byte piece at 100 and a
            // 20-byte read at 105, from is 105 and to is 110: the piece's last five bytes go to
            // the start of the buffer. Where pieces overlap, the one at the higher offset wins.
            const uint64_t from = std::max(at, position_);
            const uint64_t to = std::min(at + bytes.size(), position_ + n);
            if (from < to)
                std::memcpy(out + (from - position_), bytes.data() + (from - at), to - from);
        }
        position_ += n;
        return int64_t(n);
    }
    int64_t Write(const void*, int64_t) override { return -1; }
    bool Seek(int64_t position) override {
        position_ = uint64_t(position);
        return position >= 0;
    }
    int64_t Size() override { return int64_t(size_); }
    bool Truncate() override { return false; }
    int64_t LastWriteTime() override { return 0; }
    bool Flush() override { return true; }
    bool Close() override { return true; }

  private:
    uint64_t size_;
    std::map<uint64_t, std::string> pieces_;
    uint64_t position_ = 0;
};

TEST(Format2Entry, BlocksPast4GiBAreReadWhereTheyLie) {
    const std::string content = Text(100000, 5);
    Layout layout = Build(
        {{"%InstallDir%\\far.txt", content, f2::Method::Zstd}, {"%InstallDir%\\near.txt", "near"}});
    // Cut to 32 bits this offset would be 1 GiB + 12345, where the file has only zeros, so a
    // reader that loses the upper half cannot find the frame.
    const uint64_t far = (uint64_t{5} << 30) + 12345;
    const std::string frame =
        layout.body.substr(layout.records[0].offset, layout.records[0].storedSize);
    // Only the record moves; the old frame stays in the body unused, so the second entry's block
    // keeps its place.
    PutU64(layout.body, Field(layout, 0, kOffsetField), far);
    const uint64_t size = far + frame.size() + f2::kTrailerSize;
    // The trailer's hash is not looked at by the readers; its size and mark are.
    const std::string trailer = f2::EncodeTrailer({}, size);
    SparseFile file(size, {{0, layout.body}, {far, frame}, {far + frame.size(), trailer}});
    Format2IndexReader index(file);
    ASSERT_EQ(index.Open(), IndexError::None);
    f2::Record record;
    ASSERT_TRUE(index.Next(record));
    EXPECT_EQ(record.offset, far);
    Format2EntryReader reader;
    const Entry e = ReadEntry(reader, file, record);
    EXPECT_EQ(e.step, Step::Done);
    EXPECT_TRUE(e.bytes == content);
    // The next record and its block lie near the start again, so both readers have to come back
    // from beyond 4 GiB.
    ASSERT_TRUE(index.Next(record));
    EXPECT_EQ(ReadEntry(reader, file, record).bytes, "near");
    EXPECT_FALSE(index.Next(record));
    EXPECT_EQ(index.Error(), IndexError::None);
}

// ---- The whole archive --------------------------------------------------------------------

archive::Integrity Inspect(const std::string& bytes) {
    MemorySystem sys;
    sys.AddFile(kPath, bytes);
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    return archive::InspectIntegrity(*file);
}

TEST(Format2Integrity, IntactOnlyWhenEveryByteIsAsSealed) {
    const Layout layout = Build(kPlanned, 0, /*signatureRecord=*/true);
    const std::string bytes = Sealed(layout.body);
    EXPECT_EQ(Inspect(bytes), archive::Integrity::Intact);
    const size_t size = bytes.size();
    // The magic, the header, a record, a block, the signature record, each trailer field.
    for (const size_t at :
         {size_t{0}, size_t{3}, size_t{9}, size_t{20}, layout.recordAt[1] + 3,
          size_t(layout.records[1].offset) + 1, size - 32 - 100, size - 32, size - 16, size - 1}) {
        std::string changed = bytes;
        // Flipping a bit always changes the byte, whatever it was; writing a fixed value might
        // leave it the same.
        changed[at] ^= 0x20;
        EXPECT_EQ(Inspect(changed), archive::Integrity::Damaged) << at;
    }
    // The cuts leave the magic alone, the header with part of a record, everything but the
    // trailer, and everything but the last byte.
    for (const size_t keep : {size_t{4}, size_t{40}, size - 32, size - 1}) {
        EXPECT_EQ(Inspect(bytes.substr(0, keep)), archive::Integrity::Damaged) << keep;
    }
    EXPECT_EQ(Inspect(bytes + '\0'), archive::Integrity::Damaged);
}

TEST(Format2Integrity, TheSignatureRecordIsFoundBeforeTheTrailer) {
    MemorySystem sys;
    sys.AddFile(kPath, Sealed(Build(kPlanned, 0, /*signatureRecord=*/true).body));
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    // This lookup finds the record although the archive uses XXH3, for which the index reader does
    // not report itself as signed.
    EXPECT_TRUE(archive::ReadSignatureRecord(*file).has_value());
}

TEST(Format2Integrity, AFormat1ReaderRefusesIt) {
    const std::string bytes = Sealed(Build(kPlanned).body);
    MemorySystem sys;
    sys.AddFile(kPath, bytes);
    const auto file = sys.OpenForReading(kPath, OthersMay::ReadAndWrite);
    const ArchiveIndex index = ReadArchiveIndex(*file);
    // The refusal shows as a count out of range, with no items, so a caller that checks this flag
    // has nothing to unpack.
    EXPECT_TRUE(index.countOutOfRange);
    EXPECT_TRUE(index.items.empty());
}

}  // namespace
