// The archive writer against the update's own reader and run: what pack writes must apply,
// byte for byte, and what breaks a rule must leave nothing behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "ArchiveBuilder.h"
#include "ArchiveFormat.h"
#include "ArchiveReader.h"
#include "ArchiveWriter.h"
#include "Global.h"
#include "MemorySystem.h"
#include "RecordingHost.h"
#include "TempTree.h"
#include "UpdateRun.h"

using archive::PackArchive;
using archive::PackOptions;
using archive::PackResult;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Builds test content from a size and a seed, so an expected file can be rebuilt later by the same
// call instead of being kept. Different seeds shift every byte by a multiple of 7.
std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    // The product alone would repeat every 256 bytes; the i / 251 term breaks that, so a chunk
    // copied twice or out of place shows. With seed 1, byte 0 is 7 and byte 256 is 8.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return s;
}

// Turns folders given relative to the tree into full paths, working on its own copy of the
// sources, so a caller can pass the same list twice. The output path is the same on each call: a
// test that packs twice must read the first archive before the second pack replaces it, or set
// another output.
PackOptions Options(const TempTree& t, std::vector<archive::PackSource> sources,
                    bool dedupe = false) {
    PackOptions o;
    o.format = 1;
    for (auto& s : sources) s.dir = t.Path(s.dir);
    o.sources = std::move(sources);
    o.output = t.Path("out/ProgramFiles.dt");
    o.dedupe = dedupe;
    t.MakeFolder("out");
    return o;
}

// Joins the errors into one text for an assertion's failure output, since a bare false from
// written would not tell which file was refused.
std::string Messages(const PackResult& r) {
    std::string all;
    for (const auto& e : r.errors) all += e.file + ": " + e.text + "\n";
    return all;
}

// Applies the archive on an in-memory Windows and returns every file written, by path.
std::map<std::string, std::string> Apply(const std::string& archiveBytes, RecordingHost& host) {
    MemorySystem sys;
    sys.AddFile("C:\\Upd\\ProgramFiles.dt", archiveBytes);
    // The run takes its folders from these globals, so they have to be set before RunUpdate.
    // Setting them on each call keeps one test's values from reaching the next.
    SourceDir = "C:\\Upd";
    InstallDir = "C:\\Program Files\\Polvane\\Квенлар";
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and so does not
    // compile in a function that returns a map.
    EXPECT_TRUE(RunUpdate(host, sys)) << host.Trace();
    std::map<std::string, std::string> files;
    for (const std::string& path : sys.Listing()) {
        // The listing holds folders too, and the archive placed there above was not written by the
        // update; neither belongs in the result.
        if (!sys.IsFile(path) || path == "C:\\Upd\\ProgramFiles.dt")
            continue;
        files[path] = *sys.Content(path);
    }
    return files;
}

// Reads the index back through the update's own reader, from an in-memory file, so names and
// offsets are checked as the update would see them.
ArchiveIndex IndexOf(const std::string& bytes) {
    MemorySystem sys;
    sys.AddFile("C:\\a.dt", bytes);
    auto file = sys.OpenForReading("C:\\a.dt", OthersMay::ReadAndWrite);
    return ReadArchiveIndex(*file);
}

class ArchiveWriterTest : public testing::Test {
  protected:
    TempTree tree;
};

TEST_F(ArchiveWriterTest, RoundTripThroughTheReaderAndTheRun) {
    const std::string big = Bytes(3 * 1024 * 1024 + 17, 1);  // crosses the copy chunks
    // Built by count, since a literal would end at its first null byte. Content made of nulls
    // shows that data goes by its stored size and not by a terminator.
    const std::string zeros(100, '\0');
    tree.Write("app/quenlar.exe", big);
    tree.Write("app/Довідка/Читай мене.txt", "Привіт, ґанок і їжак\r\n");
    tree.Write("app/data/zeros.bin", zeros);
    tree.Write("app/data/deep/er/x", "x");
    tree.Write("plug/ёжик.dll", Bytes(5000, 2));
    tree.Write("fonts/Quen.ttf", Bytes(777, 3));
    tree.Write("sys/qhelper.dll", Bytes(1, 4));
    // The first two sources overlap in target: what lies in "plug" lands in a plugins folder below
    // the files of "app". A stored name is the folder part, a backslash, and the path below the
    // source with its slashes turned into backslashes.
    const PackResult r = PackArchive(Options(tree, {{"%InstallDir%", "app"},
                                                    {"%InstallDir%\\plugins", "plug"},
                                                    {"%Fonts%", "fonts"},
                                                    {"%System32%", "sys"}}));
    ASSERT_TRUE(r.written) << Messages(r);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.entries, 7);
    // Without dedupe each entry has a block of its own, so the two counts agree.
    EXPECT_EQ(r.blocks, 7);
    const std::string bytes = tree.Read("out/ProgramFiles.dt");
    EXPECT_EQ(r.archiveBytes, static_cast<int64_t>(bytes.size()));
    // Content counts bytes and not characters: the Ukrainian line is 38 bytes in UTF-8, 16 letters
    // of two bytes and 6 ASCII characters. The whole sum is 3151662.
    EXPECT_EQ(r.contentBytes, static_cast<int64_t>(big.size() + 100 + 1 + 5000 + 777 + 1 +
                                                   std::string("Привіт, ґанок і їжак\r\n").size()));

    // Sorted by the 1251 bytes: "%" 0x25 < "I"... ; "D" < "d" < "q"; Cyrillic above ASCII.
    std::vector<std::string> names;
    const ArchiveIndex index = IndexOf(bytes);
    EXPECT_FALSE(index.countOutOfRange);
    for (const TFileItem& item : index.items) names.push_back(item.Name);
    EXPECT_THAT(names,
                ElementsAre("%Fonts%\\Quen.ttf", "%InstallDir%\\data\\deep\\er\\x",
                            "%InstallDir%\\data\\zeros.bin", "%InstallDir%\\plugins\\ёжик.dll",
                            "%InstallDir%\\quenlar.exe", "%InstallDir%\\Довідка\\Читай мене.txt",
                            "%System32%\\qhelper.dll"));

    RecordingHost host;
    const auto files = Apply(bytes, host);
    const std::string dir = "C:\\Program Files\\Polvane\\Квенлар";
    const std::map<std::string, std::string> expected = {
        {"C:\\WINDOWS\\Fonts\\Quen.ttf", Bytes(777, 3)},
        {"C:\\WINDOWS\\system32\\qhelper.dll", Bytes(1, 4)},
        {dir + "\\data\\deep\\er\\x", "x"},
        {dir + "\\data\\zeros.bin", zeros},
        {dir + "\\plugins\\ёжик.dll", Bytes(5000, 2)},
        {dir + "\\quenlar.exe", big},
        {dir + "\\Довідка\\Читай мене.txt", "Привіт, ґанок і їжак\r\n"},
    };
    // Equal sizes, together with every expected path being found below, mean that the run wrote no
    // file beyond these.
    EXPECT_EQ(files.size(), expected.size());
    for (const auto& [path, content] : expected) {
        const auto it = files.find(path);
        // Has to stop the test here, because the next line dereferences the iterator.
        ASSERT_NE(it, files.end()) << path;
        // Compared as a bool so that a mismatch prints the path and not three megabytes of
        // content.
        EXPECT_TRUE(it->second == content) << path;
    }
}

// By default the declaration and the trailer of the integrity record come with it.
TEST_F(ArchiveWriterTest, LayoutIsCountIndexThenBlocksInEntryOrderWithZeroIgnoredWords) {
    // Written in reverse order, so the layout below holds only if the writer sorts.
    tree.Write("a/b.txt", "bb");
    tree.Write("a/a.txt", "a");
    // The offsets follow from the sizes. A record takes its name plus 9 bytes, here 18 + 9 = 27,
    // so the index ends at 4 + 2 * 27 = 58, where the first block starts. That block is a 4-byte
    // size and one content byte, which puts the second at 63.
    const std::string plain = Int32Bytes(2) + IndexRecord("%InstallDir%\\a.txt", 58) +
                              IndexRecord("%InstallDir%\\b.txt", 63) + DataBlock("a") +
                              DataBlock("bb");
    PackOptions options = Options(tree, {{"%InstallDir%", "a"}});
    const PackResult sealed = PackArchive(options);
    ASSERT_TRUE(sealed.written);
    EXPECT_EQ(tree.Read("out/ProgramFiles.dt"), SealArchive(plain));
    // Sealing adds 32 bytes in all, 69 to 101 here, and they follow the last block. The offsets in
    // the index therefore stay as they are in the plain archive.
    EXPECT_EQ(sealed.archiveBytes, static_cast<int64_t>(plain.size()) + 32);

    options.integrity = false;
    ASSERT_TRUE(PackArchive(options).written);
    EXPECT_EQ(tree.Read("out/ProgramFiles.dt"), plain);
}

TEST_F(ArchiveWriterTest, SameTreesGiveIdenticalBytesWhateverTheOrderOnDisk) {
    // The same files created in opposite orders, so the folders list them differently.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"ё.txt", "1"}, {"а.txt", "2"}, {"Я.txt", "3"},   {"z.txt", "4"}, {"Z.txt", "5"},
        {"sub/1", "6"}, {"sub~", "7"},  {"sub/я/2", "8"}, {"_", "9"}};
    for (const auto& [name, content] : files) tree.Write("one/" + name, content);
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        tree.Write("two/" + it->first, it->second);

    PackOptions first = Options(tree, {{"%InstallDir%", "one"}});
    PackOptions second = Options(tree, {{"%InstallDir%", "two"}});
    // A separate output, so both archives exist for the comparison. As the source folders and
    // outputs differ in name, equal bytes also show that neither path gets into the archive.
    second.output = tree.Path("out/second.dt");
    ASSERT_TRUE(PackArchive(first).written);
    ASSERT_TRUE(PackArchive(second).written);
    const std::string bytes = tree.Read("out/ProgramFiles.dt");
    EXPECT_EQ(bytes, tree.Read("out/second.dt"));

    // 1251 byte order, which is not UTF-8's: "ё" is 0xB8, below "А".."я" (0xC0..0xFF).
    std::vector<std::string> names;
    // Cuts off "%InstallDir%\", which is 13 characters.
    for (const TFileItem& item : IndexOf(bytes).items) names.push_back(item.Name.substr(13));
    // Case counts in this order: "Z" is 0x5A, "_" 0x5F and "z" 0x7A. The separator sorts as a
    // backslash, 0x5C, so what lies in "sub" comes before "sub~" with 0x7E.
    EXPECT_THAT(names, ElementsAre("Z.txt", "_", "sub\\1", "sub\\я\\2", "sub~", "z.txt", "ё.txt",
                                   "Я.txt", "а.txt"));
}

TEST_F(ArchiveWriterTest, DedupeSharesOneBlockPerDistinctContent) {
    const std::string same = Bytes(70000, 5);
    std::string sameSizeOther = same;
    // The change sits in the last byte, so a comparison that stopped at the size or at the first
    // part of the content would merge the two.
    sameSizeOther[69999] ^= 1;  // same size, one bit apart: never merged
    tree.Write("app/a.bin", same);
    tree.Write("app/sub/b.bin", same);
    tree.Write("app/c.bin", sameSizeOther);
    tree.Write("fonts/d.bin", same);
    tree.Write("app/e.txt", "small");

    const auto sources =
        std::vector<archive::PackSource>{{"%InstallDir%", "app"}, {"%Fonts%", "fonts"}};
    const PackResult plain = PackArchive(Options(tree, sources));
    ASSERT_TRUE(plain.written);
    // Read now, because the next pack writes to the same path.
    const std::string plainBytes = tree.Read("out/ProgramFiles.dt");
    const PackResult r = PackArchive(Options(tree, sources, /*dedupe=*/true));
    ASSERT_TRUE(r.written) << Messages(r);
    const std::string bytes = tree.Read("out/ProgramFiles.dt");

    EXPECT_EQ(r.entries, 5);
    // Five entries, three distinct contents: the one shared by a.bin, b.bin and d.bin, the altered
    // copy in c.bin, and "small".
    EXPECT_EQ(r.blocks, 3);
    // Counts content alone: of three equal files one block stays and two are saved.
    EXPECT_EQ(r.savedBytes, 2 * 70000);
    // Sums the size of every entry, shared block or not, so dedupe leaves it unchanged.
    EXPECT_EQ(r.contentBytes, plain.contentBytes);
    // The file shrinks by more than savedBytes, since each dropped block also takes its 4-byte
    // size word along: 140008 bytes against 140000.
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), plain.archiveBytes - 2 * (4 + 70000));
    EXPECT_EQ(r.archiveBytes, static_cast<int64_t>(bytes.size()));

    std::map<std::string, int32_t> offset;
    for (const TFileItem& item : IndexOf(bytes).items) offset[item.Name] = item.Offset;
    EXPECT_EQ(offset["%InstallDir%\\a.bin"], offset["%InstallDir%\\sub\\b.bin"]);
    EXPECT_EQ(offset["%InstallDir%\\a.bin"], offset["%Fonts%\\d.bin"]);
    EXPECT_NE(offset["%InstallDir%\\a.bin"], offset["%InstallDir%\\c.bin"]);

    RecordingHost plainHost, dedupedHost;
    // Sharing blocks must be invisible after the update: both archives have to give the same paths
    // with the same contents.
    EXPECT_EQ(Apply(bytes, dedupedHost), Apply(plainBytes, plainHost));
}

TEST_F(ArchiveWriterTest, TheArchiveBeingWrittenIsNotPackedIntoItself) {
    tree.Write("app/a.txt", "a");
    PackOptions o = Options(tree, {{"%InstallDir%", "app"}});
    // Puts the output inside the folder being packed. The first pack finds no such file yet; the
    // second meets the archive the first one left, and must skip it.
    o.output = tree.Path("app/ProgramFiles.dt");
    ASSERT_TRUE(PackArchive(o).written);
    const PackResult again = PackArchive(o);
    ASSERT_TRUE(again.written);
    EXPECT_EQ(again.entries, 1);
    // Besides the one entry, this shows that no temporary file stays behind in the source folder.
    EXPECT_THAT(tree.Names("app"), ElementsAre("ProgramFiles.dt", "a.txt"));
}

TEST_F(ArchiveWriterTest, AFileThatChangesWhilePackingLeavesNoArchive) {
    // a.bin sorts first and is large, so progress is reported while b.bin has yet to be copied.
    tree.Write("app/a.bin", Bytes(2 * 1024 * 1024, 6));
    tree.Write("app/b.bin", Bytes(1000, 7));
    tree.Write("out/ProgramFiles.dt", "the previous archive");
    PackOptions o = Options(tree, {{"%InstallDir%", "app"}});
    bool cut = false;
    // Rewrites b.bin from 1000 bytes to 9 in the middle of the pack, on the first report only. The
    // lambda refers to locals of this test, which is fine as the call to PackArchive ends before
    // they do.
    o.progress = [&](const archive::PackProgress&) {
        if (!cut)
            tree.Write("app/b.bin", "short now");
        cut = true;
    };
    const PackResult r = PackArchive(o);
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].file, tree.Path("app/b.bin"));
    EXPECT_THAT(r.errors[0].text, HasSubstr("changed while packing"));
    // A failed pack must leave an existing archive as it was, and the check below shows that no
    // partial file remains beside it.
    EXPECT_EQ(tree.Read("out/ProgramFiles.dt"), "the previous archive");
    EXPECT_THAT(tree.Names("out"), ElementsAre("ProgramFiles.dt"));
}

// One rule the writer enforces, with a tree that breaks it and the errors it must give. The
// expected list is compared by position, so it has to follow the order in which the writer
// reports.
struct Refusal {
    // Also becomes the end of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    std::function<void(const TempTree&)> make;                  // builds the tree under "src"
    std::string folder;                                         // FOLDER for "src"
    // An empty file name marks an error about the archive as a whole, such as too many entries.
    std::vector<std::pair<std::string, std::string>> expected;  // file below src (or ""), text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. Without it a failure would dump the raw bytes of the struct.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.label;
}

class PackRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(PackRefusalTest, RefusesWithOneMessagePerFileAndWritesNothing) {
    const Refusal& c = GetParam();
    TempTree tree;
    tree.MakeFolder("src");
    c.make(tree);
    tree.Write("out/ProgramFiles.dt", "the previous archive");
    PackOptions o;
    o.format = 1;
    o.sources = {{c.folder, tree.Path("src")}};
    o.output = tree.Path("out/ProgramFiles.dt");
    const PackResult r = PackArchive(o);

    EXPECT_FALSE(r.written);
    // Must stop on a different count, or the loop below would index past the end of the errors.
    ASSERT_EQ(r.errors.size(), c.expected.size()) << Messages(r);
    for (size_t i = 0; i < c.expected.size(); ++i) {
        const auto& [file, text] = c.expected[i];
        EXPECT_EQ(r.errors[i].file, file.empty() ? "" : tree.Path("src/" + file)) << i;
        EXPECT_THAT(r.errors[i].text, HasSubstr(text)) << i;
    }
    EXPECT_EQ(tree.Read("out/ProgramFiles.dt"), "the previous archive");
    EXPECT_THAT(tree.Names("out"), ElementsAre("ProgramFiles.dt"));
}

// Some cases are narrower than their labels. In "ok€.txt" the euro sign exists in 1251, so the
// message names just the two other characters. In "%x%installdir%" the percent sign that closes
// the unknown token also opens the macro, so the search may not skip past it. The %FONTS% case
// shows that folder names found on disk are checked like the given folder part.
INSTANTIATE_TEST_SUITE_P(
    Rules, PackRefusalTest,
    testing::Values(Refusal{"EmptyFiles",
                            [](const TempTree& t) {
                                // A valid file among the empty ones gets no message of its own,
                                // yet is not packed either.
                                t.Write("src/ok.txt", "ok");
                                t.Write("src/empty1", "");
                                t.Write("src/sub/empty2", "");
                            },
                            "%InstallDir%",
                            {{"empty1", "empty file"}, {"sub/empty2", "empty file"}}},
                    Refusal{"NameOutside1251",
                            [](const TempTree& t) { t.Write("src/日本/ok€.txt", "x"); },
                            "%InstallDir%",
                            {{"日本/ok€.txt", "outside code page 1251: 日 本"}}},
                    Refusal{"MacroInWrongCase",
                            [](const TempTree& t) { t.Write("src/a", "x"); },
                            "%installdir%",
                            {{"a", "macro %installdir% must be written %InstallDir%"}}},
                    Refusal{"MacroInWrongCaseAfterAnUnknownToken",
                            [](const TempTree& t) { t.Write("src/a", "x"); },
                            "%x%installdir%",
                            {{"a", "macro %installdir% must be written %InstallDir%"}}},
                    Refusal{"MacroInWrongCaseInASubfolder",
                            [](const TempTree& t) { t.Write("src/%FONTS%/a", "x"); },
                            "%InstallDir%",
                            {{"%FONTS%/a", "macro %FONTS% must be written %Fonts%"}}},
                    Refusal{"EmptyFolderPart",
                            [](const TempTree& t) { t.Write("src/a", "x"); },
                            "",
                            {{"a", "folder part before the last backslash is empty"}}},
                    Refusal{"BackslashInAFileName",
                            [](const TempTree& t) { t.Write("src/a\\b.txt", "x"); },
                            "%InstallDir%",
                            {{"a\\b.txt", "holding a backslash"}}},
                    Refusal{"TooManyEntries",
                            [](const TempTree& t) {
                                // One file more than the limit of 1024.
                                for (int i = 0; i < 1025; ++i)
                                    t.Write("src/f" + std::to_string(i), "x");
                            },
                            "%InstallDir%",
                            {{"", "1025 files to pack: an archive holds at most 1024"}}},
                    Refusal{"ArchiveOf2GiB",
                            [](const TempTree& t) {
                                // Sparse: the size counts, no byte is read before the refusal.
                                t.Write("src/big", "");
                                // The content alone stays 20 bytes below the limit; the rest of
                                // the archive pushes it over. Count 4, record 16 + 9 and size word
                                // 4 make 33 bytes, so the total is 13 past 2 GiB. The shift is
                                // done in 64 bits because 2^31 does not fit an int.
                                std::filesystem::resize_file(t.Path("src/big"),
                                                             (uint64_t{1} << 31) - 20);
                            },
                            "%InstallDir%",
                            {{"", "must stay below 2 GiB"}}},
                    Refusal{"NoFiles",
                            [](const TempTree& t) { t.MakeFolder("src/empty/folder"); },
                            "%InstallDir%",
                            {{"", "no files to pack"}}}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.label); });

TEST(PackSourcesTest, AFolderThatIsNotThereIsNamed) {
    TempTree tree;
    tree.Write("file", "x");
    PackOptions o;
    // The second source does exist but is a file, not a folder. Both are reported in one run, in
    // the order given.
    o.sources = {{"%InstallDir%", tree.Path("missing")}, {"%Fonts%", tree.Path("file")}};
    o.output = tree.Path("out.dt");
    const PackResult r = PackArchive(o);
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].file, tree.Path("missing"));
    EXPECT_EQ(r.errors[1].file, tree.Path("file"));
    EXPECT_FALSE(tree.Exists("out.dt"));
}

TEST(PackWarningTest, UnknownTokensAndSameTargetsAreWarnedButPacked) {
    TempTree tree;
    // Two files on a case-sensitive disk, one target on Windows. "README.TXT" sorts first, as "E"
    // is below "e", so the warning on the later entry points back to it.
    tree.Write("a/Readme.txt", "1");
    tree.Write("a/README.TXT", "2");
    tree.Write("a/Дані/Файл", "3");
    // The same clash across two sources and in Cyrillic, so case folding has to go beyond ASCII.
    tree.Write("b/дані/файл", "4");
    tree.Write("c/x", "5");
    tree.Write("c/what?.txt", "6");
    PackOptions o;
    o.sources = {{"%InstallDir%", tree.Path("a")},
                 {"%InstallDir%", tree.Path("b")},
                 {"%AppData%\\Q", tree.Path("c")}};
    o.output = tree.Path("out.dt");
    const PackResult r = PackArchive(o);
    ASSERT_TRUE(r.written) << Messages(r);
    std::vector<std::string> texts;
    for (const auto& w : r.warnings) texts.push_back(w.text);
    // Six files give five warnings. The unknown token is reported once for each of the two entries
    // below it, and the matcher pairs each expectation with a different warning, so neither can
    // stand in for the other.
    EXPECT_THAT(texts, testing::UnorderedElementsAre(
                           HasSubstr("%AppData% is no macro"), HasSubstr("%AppData% is no macro"),
                           HasSubstr("\"what?.txt\" holds ?, which Windows refuses"),
                           HasSubstr("the same target as " + tree.Path("a/README.TXT")),
                           HasSubstr("the same target as " + tree.Path("a/Дані/Файл"))));
}

}  // namespace
