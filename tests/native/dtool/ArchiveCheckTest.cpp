// What verify finds in damaged archives and in names that break the writer's rules.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ArchiveBuilder.h"
#include "ArchiveCheck.h"
#include "MemorySystem.h"

using archive::ArchiveInspection;
using archive::FindingKind;
using archive::Severity;
using K = archive::FindingKind;

namespace {

// The reader is declared after the MemorySystem it came from, so it is destroyed first when the
// function returns. Each call builds its own system, so no test sees another's file.
ArchiveInspection Inspect(const std::string& bytes) {
    MemorySystem sys;
    sys.AddFile("C:\\ProgramFiles.dt", bytes);
    auto file = sys.OpenForReading("C:\\ProgramFiles.dt", OthersMay::ReadAndWrite);
    return archive::InspectArchive(*file);
}

// A finding reduced to what the table states: entry index and kind (severity follows kind).
struct Expected {
    // -1 marks a finding about the archive as a whole, such as a bad count, which has no entry to
    // point at.
    int index;
    FindingKind kind;
    // EXPECT_EQ needs this to compare whole vectors of expectations.
    bool operator==(const Expected&) const = default;
};

// GoogleTest finds PrintTo through the argument's namespace, so it has to stay beside Expected. A
// mismatch then shows as an index and a kind code.
void PrintTo(const Expected& e, std::ostream* os) {
    *os << "{" << e.index << ", " << archive::KindCode(e.kind) << "}";
}

// Keeps the order of the findings, so a test that compares the result also fixes the order in
// which they are reported.
std::vector<Expected> Reduce(const std::vector<archive::Finding>& findings) {
    std::vector<Expected> out;
    for (const auto& f : findings) out.push_back({f.index, f.kind});
    return out;
}

// One row of the table: the bytes to inspect, the findings they must give in order, and how many
// entries must still be listed.
struct Damaged {
    const char* label;
    std::string bytes;
    std::vector<Expected> expected;
    size_t listed;  // complete index records
};

// Both names are 18 bytes long, which makes each index record 27 bytes. The literal offsets 31,
// 58, 62, 63 and 70 in the tests rest on that length, so a longer or shorter name means recounting
// them.
const std::string kA = "%InstallDir%\\a.txt";
const std::string kB = "%InstallDir%\\b.txt";

// Two entries whose index ends at 4 + 2 * 27 = 58.
std::string TwoEntries(int32_t offsetA, int32_t offsetB, const std::string& blocks) {
    // The offsets are written as given, without a check, so a row can aim an entry before, inside
    // or past the file. The first byte of blocks lies at 58.
    return Int32Bytes(2) + IndexRecord(kA, offsetA) + IndexRecord(kB, offsetB) + blocks;
}

// One sound record and block whatever the count says: the index takes 4 + 27 = 31 bytes and the
// block starts right there. With any count but 1, the count is what is wrong.
std::string WithCount(int32_t count) {
    return Int32Bytes(count) + IndexRecord(kA, 31) + DataBlock("a");
}

// The number in the name keeps the targets distinct; equal names would add DuplicateTarget
// findings to the row that expects none.
std::vector<ArchiveEntry> Many(int n) {
    std::vector<ArchiveEntry> entries;
    for (int i = 0; i < n; ++i) entries.push_back({"%InstallDir%\\f" + std::to_string(i), "x"});
    return entries;
}

// Shows the label in failure messages instead of a dump of the object.
void PrintTo(const Damaged& c, std::ostream* os) {
    *os << c.label;
}

class DamagedArchiveTest : public testing::TestWithParam<Damaged> {};

// Runs once for each row of the table below.
TEST_P(DamagedArchiveTest, FindingsNameTheEntryAndWhatIsWrong) {
    const Damaged& c = GetParam();
    const ArchiveInspection r = Inspect(c.bytes);
    EXPECT_EQ(Reduce(r.findings), c.expected);
    EXPECT_EQ(r.entries.size(), c.listed);
    for (const auto& f : r.findings) {
        EXPECT_FALSE(f.text.empty());
        // Findings with index -1 have no entry to compare names with.
        if (f.index >= 0) {
            // at() throws on an index past the listed entries, which fails the test instead of
            // reading out of bounds.
            EXPECT_EQ(f.name, r.entries.at(f.index).name);
        }
        // These two kinds are the warnings; a new kind that is not an error has to be added here
        // too.
        const bool warning = f.kind == K::UnknownToken || f.kind == K::DuplicateTarget;
        EXPECT_EQ(f.severity, warning ? Severity::Warning : Severity::Error);
    }
}

// A block is a 4-byte size and its content, so DataBlock("a") takes 5 bytes and a block placed
// after it starts at 58 + 5 = 63. In StoredSizeCutByTheEnd two bytes remain at 63, too few for a
// size, hence OffsetOutside rather than ContentCutShort. In SharedAndOutOfOrderBlocks the second
// block starts at 58 + 5 + 4 + 3 = 70. IndexCutShort keeps 40 bytes: the first record ends at 31,
// so one entry is listed, and its offset 200 is outside. Labels become test names, so they must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedArchiveTest,
    testing::Values(
        Damaged{"WellFormed", BuildArchive({{kA, "a"}, {kB, "bb"}}), {}, 2},
        Damaged{"Exactly1024Entries", BuildArchive(Many(1024)), {}, 1024},
        Damaged{"Empty", "", {{-1, K::NoEntryCount}}, 0},
        Damaged{"ThreeBytes", std::string("\x01\x00\x00", 3), {{-1, K::NoEntryCount}}, 0},
        Damaged{"CountZero", WithCount(0), {{-1, K::CountOutOfRange}}, 0},
        Damaged{"CountNegative", WithCount(-1), {{-1, K::CountOutOfRange}}, 0},
        Damaged{"Count1025", WithCount(1025), {{-1, K::CountOutOfRange}}, 0},
        // Says 3, ends inside the second record: the first block lay after the index, now gone.
        Damaged{"IndexCutShort",
                (Int32Bytes(3) + IndexRecord(kA, 200) + IndexRecord(kB, 210)).substr(0, 40),
                {{-1, K::IndexCutShort}, {0, K::OffsetOutside}},
                1},
        Damaged{"CutInsideTheFirstRecord",
                Int32Bytes(1) + std::string("\0\0\0\0%Inst", 9),
                {{-1, K::IndexCutShort}},
                0},
        Damaged{"OffsetNegative", TwoEntries(-4, 58, DataBlock("b")), {{0, K::OffsetNegative}}, 2},
        Damaged{
            "OffsetPastTheEnd", TwoEntries(58, 1000, DataBlock("a")), {{1, K::OffsetOutside}}, 2},
        Damaged{"StoredSizeCutByTheEnd",
                TwoEntries(58, 63, DataBlock("a") + std::string("\x01\x00", 2)),
                {{1, K::OffsetOutside}},
                2},
        Damaged{"StoredSizeNegative",
                TwoEntries(58, 58, DataBlock(-5, "abc")),
                {{0, K::SizeNegative}, {1, K::SizeNegative}},
                2},
        Damaged{"StoredSizeZero",
                TwoEntries(58, 62, DataBlock("") + DataBlock("b")),
                {{0, K::SizeZero}},
                2},
        Damaged{"ContentCutShort",
                TwoEntries(58, 63, DataBlock("a") + DataBlock(10, "bcd")),
                {{1, K::ContentCutShort}},
                2},
        // Shared, out of order, with bytes nobody points at: all allowed.
        Damaged{"SharedAndOutOfOrderBlocks",
                TwoEntries(70, 58, DataBlock("b") + "junk" + std::string(3, '\0') + DataBlock("a")),
                {},
                2},
        Damaged{
            "IgnoredWordAllOnes", Int32Bytes(1) + IndexRecord(kA, 31, -1) + DataBlock("a"), {}, 1},
        Damaged{"EmptyName", BuildArchive({{"", "x"}}), {{0, K::NoBackslash}}, 1},
        Damaged{"NameProblems",
                BuildArchive({{"readme.txt", "1"},
                              {"\\a.txt", "2"},
                              {"%InstallDir%\\", "3"},
                              {"%installdir%\\x", "4"},
                              {"%AppData%\\Q\\x", "5"},
                              {"%InstallDir%\\50%\\x%y", "6"},
                              {"%SYSTEM32%\\%Foo%\\x", "7"}}),
                {{0, K::NoBackslash},
                 {1, K::EmptyFolder},
                 {2, K::EmptyFileName},
                 {3, K::MacroWrongCase},
                 {4, K::UnknownToken},
                 {6, K::MacroWrongCase},
                 {6, K::UnknownToken}},
                7},
        Damaged{"SameTargetInOtherLetterCase",
                BuildArchive({{"%InstallDir%\\Дані\\A.txt", "1"},
                              {"%Fonts%\\a.txt", "2"},
                              {"%InstallDir%\\дАНІ\\a.TXT", "3"},
                              {"%InstallDir%\\Дані\\A.txt", "4"}}),
                {{2, K::DuplicateTarget}, {3, K::DuplicateTarget}},
                4}),
    [](const testing::TestParamInfo<Damaged>& info) { return std::string(info.param.label); });

TEST(ArchiveInspectionTest, ListsTheReadableEntriesWithTheirSizes) {
    const std::string bytes = TwoEntries(58, 63, DataBlock("a") + DataBlock(10, "bcd"));
    const ArchiveInspection r = Inspect(bytes);
    // 58 bytes of index, 5 of the first block, then a size and three bytes of content: 70.
    EXPECT_EQ(r.fileSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(r.declaredCount, 2);
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].name, kA);
    EXPECT_EQ(r.entries[0].offset, 58);
    EXPECT_EQ(r.entries[0].storedSize, 1);
    // The size as the block declares it, though just 3 of the 10 bytes are there.
    EXPECT_EQ(r.entries[1].storedSize, 10);
    EXPECT_EQ(r.contentBytes, 1);  // only what an update can actually read
    EXPECT_EQ(r.Errors(), 1);
    EXPECT_EQ(r.Warnings(), 0);
}

// The finding goes to the later entry, 2, and its text points back to entry 0. The earlier entry
// gets none of its own.
TEST(ArchiveInspectionTest, DuplicateWarningNamesTheEarlierEntry) {
    const ArchiveInspection r = Inspect(BuildArchive({{kA, "1"}, {kB, "2"}, {kA, "3"}}));
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].index, 2);
    EXPECT_THAT(r.findings[0].text, testing::HasSubstr("same target as entry 0"));
}

// A name and the kinds it must give, in the order they are reported.
struct NameCase {
    std::string name;
    std::vector<FindingKind> kinds;
};

TEST(StoredNameRulesTest, WriterRulesOnUtf8Names) {
    // The order of kinds follows the checks, not the place in the name. In the row with
    // %Q%%Fonts%, %SYSTEM32% comes last yet MacroWrongCase is first. That macro also takes the
    // sign it shares with %a%, so %Q% is the one whole token left and UnknownToken appears once.
    // The name with a zero byte is built with its length, 16, because a plain literal would end at
    // the zero.
    const std::vector<NameCase> cases = {
        {"%InstallDir%\\Довідка\\ґ.txt", {}},
        {"%WinDir%\\%Fonts%\\%System32%\\x", {}},
        {std::string("%InstallDir%\\a\0b", 16), {K::ZeroByte}},
        {"%InstallDir%\\日.txt", {K::NotIn1251}},
        {"%InstallDir%\\\xff.txt", {K::NotIn1251}},
        {"%Windir%\\x", {K::MacroWrongCase}},
        {"%%\\x", {}},  // no token between the signs
        {"%Temp%\\%InstallDir%\\x", {K::UnknownToken}},
        // Macros are looked for before other tokens, where the expansion finds them.
        {"%x%installdir%\\a.txt", {K::MacroWrongCase}},
        {"%foo%WinDir%\\b.txt", {}},
        {"%Q%%Fonts%\\%a%SYSTEM32%\\x", {K::MacroWrongCase, K::UnknownToken}},
        {"%InstallDir%WinDir%\\x", {}},  // no %WinDir% is left once %InstallDir% is replaced
        {"name.txt", {K::NoBackslash}},
        {"\\", {K::EmptyFolder, K::EmptyFileName}},
        // Parts Windows cannot create, or that it silently sends elsewhere.
        {"%InstallDir%\\a?b.txt", {K::BadWindowsName}},
        {"%InstallDir%\\a:b\\x", {K::BadWindowsName}},
        {"%InstallDir%\\tab\there", {K::BadWindowsName}},
        {"%InstallDir%\\dir.\\x", {K::BadWindowsName}},
        {"%InstallDir%\\x ", {K::BadWindowsName}},
        {"%InstallDir%\\nul.txt", {K::BadWindowsName}},
        {"%InstallDir%\\Aux", {K::BadWindowsName}},
        {"%InstallDir%\\lpt9.log", {K::BadWindowsName}},
        {"%InstallDir%\\COM10", {}},
        {"%InstallDir%\\console.txt", {}},
        {"C:\\Program Files\\Polvane\\x", {}},
        {"%InstallDir%\\..\\.\\x", {}},
        // Tokens are looked for in the folder part only: the file name is used as it stands.
        {"%InstallDir%\\%installdir%.txt", {}},
    };
    for (const NameCase& c : cases) {
        std::vector<FindingKind> kinds;
        for (const auto& f : archive::CheckStoredName(7, c.name)) {
            // 7 is arbitrary: the index passed in must come back unchanged in each finding.
            EXPECT_EQ(f.index, 7);
            EXPECT_EQ(f.name, c.name);
            kinds.push_back(f.kind);
        }
        // All names run in one test, so the name in the message tells which one failed.
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

// 日 occurs twice but is listed once, in order of first appearance, and the byte that is not UTF-8
// gets a note instead of a character. All of it shares a single finding.
TEST(StoredNameRulesTest, UnrepresentableCharactersAreNamedOnce) {
    const auto findings = archive::CheckStoredName(0, "%InstallDir%\\日本日\xff.txt");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_THAT(findings[0].text, testing::EndsWith(": 日 本 (not UTF-8)"));
}

TEST(TargetKeyTest, FoldsLatinAndCyrillicCapitalsOnly) {
    // The macro is folded along with the rest of the path, and the Ukrainian and Belarusian
    // letters outside the basic А to Я range are covered too.
    EXPECT_EQ(archive::TargetKey("%InstallDir%\\ДАНІ\\ЁЇЄҐЎ Ab.TXT"),
              archive::TargetKey("%installdir%\\дані\\ёїєґў aB.txt"));
    EXPECT_NE(archive::TargetKey("%InstallDir%\\a"), archive::TargetKey("%InstallDir%\\b"));
    // Folding joins letter cases, not similar letters: е and ё name different files.
    EXPECT_NE(archive::TargetKey("%InstallDir%\\е"), archive::TargetKey("%InstallDir%\\ё"));
}

}  // namespace
