// The update run over format-2 archives: every kind of entry lands whole through the same
// staging, flushing and in-use rules as format 1; an entry whose bytes are not its file leaves
// its target old and stops the run; an index that breaks a rule anywhere changes nothing; a
// keyed run takes only hashes its signature covers; the gauge ends full however large the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Format2Builder.h"
#include "GaugeScale.h"
#include "IntegrityStep.h"
#include "MemorySystem.h"
#include "OpenSslCrypto.h"
#include "RecordingHost.h"
#include "UpdateRun.h"

namespace {

using namespace format2_test;
using Lines = std::vector<std::string>;

const std::string kArchive = "D:\\upd\\ProgramFiles.dt";
const std::string kInstall = "C:\\Q";
constexpr int64_t kMiB = int64_t{1} << 20;

const archive::OpenSslCrypto kCrypto;

std::string Target(const std::string& name) {
    return kInstall + "\\" + name;
}
std::string Stored(const std::string& name) {
    return "%InstallDir%\\" + name;
}
std::string ErrorLine(const std::string& text) {
    return "ShowError\tОшибка\t" + text;
}
std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}
std::string DamagedText() {
    return "Архив повреждён: " + Quoted(kArchive) + ".";
}
std::string ArchiveReadText() {
    return "Ошибка чтения архива: " + Quoted(kArchive) + ".";
}
std::string EntryReadText(const std::string& target) {
    return "Ошибка чтения архива: " + Quoted(kArchive) + ", " + Quoted(target) + ".";
}
std::string WriteText(const std::string& target) {
    return "Ошибка записи файла: " + Quoted(target) + ".";
}
std::string FormatText() {
    return "Ошибка в формате архива: " + Quoted(kArchive) + ".";
}
std::string NotSignedText() {
    return "Подпись архива не подтверждена: " + Quoted(kArchive) + ".";
}

// Text that zstd shrinks, different for every seed.
std::string Text(size_t size, unsigned seed) {
    std::string s;
    while (s.size() < size) s += "line " + std::to_string(seed * 7919 + s.size() % 89) + "\r\n";
    s.resize(size);
    return s;
}

// Gives every record of an archive of hash kind 2 the SHA-256 of its content.
void PutSha256(Layout& layout, const std::vector<Planned>& planned) {
    for (size_t i = 0; i < planned.size(); ++i) {
        const auto digest = archive::Sha256Of(kCrypto, planned[i].content);
        layout.body.replace(layout.recordAt[i] + kHashField, digest->size(),
                            reinterpret_cast<const char*>(digest->data()), digest->size());
        std::copy(digest->begin(), digest->end(), layout.records[i].hash.begin());
    }
}

std::string Archive(const std::vector<Planned>& planned, f2::HashKind kind = f2::HashKind::Xxh3) {
    Layout layout = Build(planned, 0, false, kind);
    if (kind == f2::HashKind::Sha256)
        PutSha256(layout, planned);
    return Sealed(layout.body);
}

// Record `i` changed in place (its name's length kept), the archive sealed again after it.
void PutRecord(Layout& layout, size_t i, const f2::Record& record, f2::HashKind kind) {
    const std::string bytes = f2::EncodeRecord(record, kind);
    layout.body.replace(layout.recordAt[i], bytes.size(), bytes);
    layout.records[i] = record;
}

// The gauge's last maximum is `total`, and the run's last call set its position there.
bool GaugeFilledTo(const RecordingHost& host, int64_t total) {
    const Lines max = host.Lines("SetGaugeMax");
    const std::string full = std::to_string(total);
    return !max.empty() && max.back() == "SetGaugeMax\t" + full &&
           host.lines.back() == "SetGaugePosition\t" + full;
}

bool StagingLeft(const MemorySystem& sys) {
    const auto all = sys.Listing();
    return std::any_of(all.begin(), all.end(), [](const std::string& path) {
        return path.find("\u2248") != std::string::npos;
    });
}

class Format2Run : public ::testing::Test {
  protected:
    void SetUp() override {
        SourceDir = "D:\\upd";
        InstallDir = kInstall;
        BytesDone = BytesTotal = 12345;
        sys.AddFolder(SourceDir);
        sys.AddFolder(InstallDir);
    }
    void TearDown() override {
        EXPECT_EQ(sys.openFiles, 0);
        EXPECT_FALSE(StagingLeft(sys));
    }

    bool Run(const std::string& archive, const archive::SignatureRequirement* signature = nullptr,
             const archive::SignatureCrypto* hashing = &kCrypto) {
        sys.AddFile(kArchive, archive);
        return RunUpdate(host, sys, true, signature, hashing);
    }

    MemorySystem sys;
    RecordingHost host;
};

TEST_F(Format2Run, AppliesEveryKindOfEntry) {
    const std::string big = Text(3 * kMiB, 1);
    const std::vector<Planned> mixed = {
        {Stored("a.txt"), "hello"},
        {Stored("data\\big.txt"), big, f2::Method::Zstd},
        {Stored("empty.txt"), ""},
        {Stored("data\\copy.txt"), big, f2::Method::Zstd},  // shares big.txt's block
        {"%InstallDir%\\Довідка\\日本語.txt", "kanji", f2::Method::Zstd},
    };
    const struct {
        const char* what;
        std::vector<Planned> planned;
        f2::HashKind kind;
        std::function<void(MemorySystem&)> arrange = nullptr;
        std::vector<int> answers = {};
        size_t questions = 0;
    } cases[] = {
        {"stored, compressed, empty, shared, a name beyond 1251", mixed, f2::HashKind::Xxh3},
        {"the same with SHA-256 hashes", mixed, f2::HashKind::Sha256},
        {"a held target filled in place from its staged copy",
         {{Stored("held.bin"), Text(300000, 2), f2::Method::Zstd}},
         f2::HashKind::Xxh3,
         [](MemorySystem& s) {
             s.AddFile(Target("held.bin"), std::string(500000, 'o'));
             s.HoldUndeletable(Target("held.bin"));
         }},
        {"a flush that fails, asked about and retried",
         {{Stored("a.bin"), Text(1000, 3), f2::Method::Zstd}, {Stored("b.bin"), "B"}},
         f2::HashKind::Xxh3,
         [](MemorySystem& s) { s.FailCalls(MemorySystem::Call::Flush, 1); },
         {kAnswerRetry},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        if (c.arrange)
            c.arrange(s);
        s.AddFile(kArchive, Archive(c.planned, c.kind));
        RecordingHost h;
        h.answers.assign(c.answers.begin(), c.answers.end());

        EXPECT_TRUE(RunUpdate(h, s, true, nullptr, &kCrypto)) << h.Trace();

        int64_t total = 0;
        for (const Planned& entry : c.planned) {
            EXPECT_TRUE(s.Content(Target(entry.name.substr(13))) == entry.content) << entry.name;
            total += static_cast<int64_t>(entry.content.size());
        }
        EXPECT_EQ(h.Lines("AskUser").size(), c.questions);
        EXPECT_TRUE(h.Lines("ShowError").empty());
        EXPECT_TRUE(GaugeFilledTo(h, total)) << h.Trace();
        EXPECT_EQ(BytesTotal, total);
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// Damage in the second of three entries, in a sealed archive: the first is written, the
// second keeps its old file, the third is never touched, and the run ends with the text.
TEST_F(Format2Run, AnEntryThatIsNotItsFileLeavesTheTargetOldAndStopsTheRun) {
    const std::string content = Text(200000, 4);
    const std::vector<Planned> planned = {
        {Stored("a.txt"), "A"},
        {Stored("b.bin"), content, f2::Method::Zstd},
        {Stored("c.txt"), "C"},
    };
    const std::vector<Planned> storedPlanned = {
        {Stored("a.txt"), "A"},
        {Stored("b.bin"), content},
        {Stored("c.txt"), "C"},
    };
    // A frame whose window is over the cap: an RLE block of one 'x' with a 2^28 window.
    const std::string wideFrame = std::string("\x28\xB5\x2F\xFD", 4) + char(0x00) +
                                  char((28 - 10) << 3) + std::string("\x0B\x00\x00x", 4);
    using Change = std::function<void(Layout&, f2::Record&)>;
    const struct {
        const char* what;
        const std::vector<Planned>* planned;
        Change change;
        std::string text;
        std::function<void(MemorySystem&, RecordingHost&)> fault = nullptr;
        const archive::SignatureCrypto* hashing = &kCrypto;
        f2::HashKind kind = f2::HashKind::Xxh3;
    } cases[] = {
        {"a frame damaged in its middle", &planned,
         [](Layout& l, f2::Record& r) { l.body[r.offset + r.storedSize / 2] ^= 0x55; },
         DamagedText()},
        {"a frame cut short", &planned, [](Layout&, f2::Record& r) { r.storedSize -= 20; },
         DamagedText()},
        {"decodes to more than its size", &planned, [](Layout&, f2::Record& r) { r.size -= 1; },
         DamagedText()},
        {"decodes to less than its size", &planned, [](Layout&, f2::Record& r) { r.size += 1; },
         DamagedText()},
        {"a hash that is not the bytes'", &planned, [](Layout&, f2::Record& r) { r.hash[3] ^= 1; },
         DamagedText()},
        {"stored bytes changed", &storedPlanned,
         [](Layout& l, f2::Record& r) { l.body[r.offset + 1000] ^= 0x01; }, DamagedText()},
        {"a window over the cap", &planned,
         [&](Layout& l, f2::Record& r) {
             l.body.replace(r.offset, wideFrame.size(), wideFrame);
             r.storedSize = wideFrame.size();
         },
         DamagedText()},
        {"a read that fails inside the block", &planned, nullptr, EntryReadText(Target("b.bin")),
         [](MemorySystem& s, RecordingHost& h) {
             h.onFileCaption = [&s](const std::string& text) {
                 if (text == "Файл: b.bin...")
                     s.FailReadsAfter(kArchive, 0);
             };
         }},
        {"SHA-256 hashes that cannot be computed", &planned, nullptr,
         EntryReadText(Target("a.txt")), nullptr, nullptr, f2::HashKind::Sha256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(Target("a.txt"), "OLD A");
        s.AddFile(Target("b.bin"), "OLD B");
        Layout layout = Build(*c.planned, 0, false, c.kind);
        if (c.kind == f2::HashKind::Sha256)
            PutSha256(layout, *c.planned);
        if (c.change) {
            f2::Record r = layout.records[1];
            c.change(layout, r);
            PutRecord(layout, 1, r, c.kind);
        }
        s.AddFile(kArchive, Sealed(layout.body));
        RecordingHost h;
        if (c.fault)
            c.fault(s, h);

        EXPECT_FALSE(RunUpdate(h, s, true, nullptr, c.hashing));

        EXPECT_EQ(h.Lines("ShowError"), Lines{ErrorLine(c.text)});
        EXPECT_TRUE(s.Content(Target("b.bin")) == "OLD B");
        EXPECT_FALSE(s.Exists(Target("c.txt")));
        EXPECT_EQ(s.Content(Target("a.txt")), c.hashing ? "A" : "OLD A");
        // Nothing is made after the entry that failed.
        const bool reachedC = std::any_of(s.log.begin(), s.log.end(), [](const std::string& l) {
            return l.find("c.txt") != std::string::npos;
        });
        EXPECT_FALSE(reachedC);
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// The whole index is read before the first write: a record that breaks a rule, however late,
// or an index that cannot be read after the check, changes nothing.
TEST_F(Format2Run, AnIndexThatFailsAnywhereChangesNothing) {
    const std::vector<Planned> planned = {
        {Stored("a.txt"), "A"}, {Stored("b.txt"), "B"}, {Stored("c.txt"), "C"}};
    const struct {
        const char* what;
        std::function<void(Layout&, f2::Record&)> change;
        std::string text;
        bool failReadsAfterTheCheck = false;
    } cases[] = {
        {"the last name not UTF-8", [](Layout&, f2::Record& r) { r.name.back() = '\xFF'; },
         FormatText()},
        {"the last name without a folder",
         [](Layout&, f2::Record& r) { r.name[r.name.find('\\')] = '_'; }, FormatText()},
        {"the last method unknown", [](Layout&, f2::Record& r) { r.method = 9; }, FormatText()},
        {"the last block outside the file",
         [](Layout& l, f2::Record& r) { r.offset = l.body.size() + 1; }, FormatText()},
        {"a read that fails after the check", nullptr, ArchiveReadText(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(Target("a.txt"), "OLD A");
        Layout layout = Build(planned);
        if (c.change) {
            f2::Record r = layout.records[2];
            c.change(layout, r);
            PutRecord(layout, 2, r, f2::HashKind::Xxh3);
        }
        s.AddFile(kArchive, Sealed(layout.body));
        const Lines before = s.Listing();
        RecordingHost h;
        if (c.failReadsAfterTheCheck)
            h.onProcessEvents = [&s](int) { s.FailReadsAfter(kArchive, 0); };

        EXPECT_FALSE(RunUpdate(h, s, true, nullptr, &kCrypto));

        EXPECT_EQ(h.Lines("ShowError"), Lines{ErrorLine(c.text)});
        EXPECT_EQ(s.Listing(), before);
        EXPECT_EQ(s.Content(Target("a.txt")), "OLD A");
        EXPECT_TRUE(h.Lines("SetFileCaption") == Lines{"SetFileCaption\tПроверка архива..."});
    }
}

// Checks every signature as verified, with a real SHA-256: what is tested is what the run
// does with a signature that holds.
class AcceptingCrypto final : public archive::SignatureCrypto {
  public:
    std::unique_ptr<archive::Sha256> NewSha256() const override { return kCrypto.NewSha256(); }
    bool Verify(std::string_view, const archive::Sha256Digest&,
                const archive::RawSignature&) const override {
        return true;
    }
};

TEST_F(Format2Run, AKeyedRunTakesOnlyHashesTheSignatureCovers) {
    const AcceptingCrypto crypto;
    const archive::SignatureRequirement requirement{"vendor key", "1.4.210500", &crypto};
    const std::vector<Planned> planned = {{Stored("a.txt"), "signed A", f2::Method::Zstd}};
    for (const f2::HashKind kind : {f2::HashKind::Xxh3, f2::HashKind::Sha256}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Layout layout = Build(planned, 0, /*signatureRecord=*/true, kind);
        if (kind == f2::HashKind::Sha256)
            PutSha256(layout, planned);
        const size_t record = layout.body.size() - archive::kSignatureRecordSize;
        std::string head;
        ASSERT_TRUE(archive::SignedHead(*archive::Sha256Of(crypto, requirement.publicKey),
                                        requirement.version, head));
        layout.body.replace(record, head.size(), head);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(Target("a.txt"), "OLD A");
        s.AddFile(kArchive, Sealed(layout.body));
        RecordingHost h;

        const bool completed = RunUpdate(h, s, true, &requirement);

        if (kind == f2::HashKind::Xxh3) {
            EXPECT_FALSE(completed);
            EXPECT_EQ(h.Lines("ShowError"), Lines{ErrorLine(NotSignedText())});
            EXPECT_EQ(s.Content(Target("a.txt")), "OLD A");
        } else {
            EXPECT_TRUE(completed) << h.Trace();
            EXPECT_EQ(s.Content(Target("a.txt")), "signed A");
        }
        EXPECT_EQ(s.openFiles, 0);
    }
}

// Decoding starts only at an entry's first byte, so a held target that cannot grow beside its
// staged copy is not filled from the archive as format 1's is: the user is asked, and the old
// file is whole whatever the answer.
TEST_F(Format2Run, AHeldTargetWithoutRoomBesideItsCopyIsAskedAbout) {
    const std::string target = Target("data.bin");
    const std::string content = Text(100, 6);
    for (const int answer : {kAnswerIgnore, kAnswerAbort}) {
        SCOPED_TRACE(answer);
        MemorySystem s;
        s.AddFolder(kInstall);
        s.AddFile(target, std::string(50, 'o'));
        s.HoldUndeletable(target);
        s.AddFile(kArchive, Archive({{Stored("data.bin"), content}}));
        s.SetFreeSpace(120);
        RecordingHost h;
        h.answers = {answer};

        EXPECT_EQ(RunUpdate(h, s, true, nullptr, &kCrypto), answer == kAnswerIgnore);

        EXPECT_EQ(h.Lines("AskUser"),
                  Lines{"AskUser\t112\t" + WriteText(target) + "\t" + std::to_string(answer)});
        EXPECT_EQ(s.Content(target), std::string(50, 'o'));
        EXPECT_FALSE(StagingLeft(s));
        EXPECT_EQ(s.openFiles, 0);
    }
}

// A large entry lets the window answer every 4 MiB, as format 1's do.
TEST_F(Format2Run, ALargeEntryMovesTheGaugeWhileItIsDecoded) {
    const std::string content = Text(9 * kMiB, 5);

    EXPECT_TRUE(Run(Archive({{Stored("big.txt"), content, f2::Method::Zstd}})));

    EXPECT_TRUE(sys.Content(Target("big.txt")) == content);
    const Lines positions = host.Lines("SetGaugePosition");
    for (const int64_t at : {4 * kMiB, 8 * kMiB}) {
        EXPECT_NE(std::find(positions.begin(), positions.end(),
                            "SetGaugePosition\t" + std::to_string(at)),
                  positions.end())
            << at;
    }
    EXPECT_TRUE(GaugeFilledTo(host, static_cast<int64_t>(content.size())));
}

// An archive of 3 GiB that costs no memory: format 2's magic, then zeros.
class HugeArchive final : public SysFile {
  public:
    static constexpr int64_t kSize = int64_t{3} << 30;
    int64_t Read(void* buffer, int64_t size) override {
        const int64_t n = std::clamp<int64_t>(kSize - at_, 0, size);
        auto* out = static_cast<char*>(buffer);
        std::fill(out, out + n, '\0');
        for (int64_t i = at_; i < std::min<int64_t>(at_ + n, 4); ++i) out[i - at_] = "QNL2"[i];
        at_ += n;
        return n;
    }
    bool Seek(int64_t position) override { return at_ = position, true; }
    int64_t Size() override { return kSize; }
    int64_t LastWriteTime() override { return 1; }
    int64_t Write(const void*, int64_t) override { return -1; }
    bool Truncate() override { return false; }
    bool Flush() override { return false; }
    bool Close() override { return true; }

  private:
    int64_t at_ = 0;
};

// The check of an archive past 2 GiB moves the gauge through a maximum that fits it.
TEST(Format2Check, AnArchiveOverTwoGiBRunsTheGaugeToFull) {
    HugeArchive archive;
    RecordingHost host;
    CheckDeclaredArchive(host, archive, [] { return true; });
    const Lines max = host.Lines("SetGaugeMax");
    ASSERT_EQ(max.size(), 1u);
    const int64_t full = std::stoll(max[0].substr(max[0].find('\t') + 1));
    EXPECT_GT(full, INT32_MAX / 2);
    const Lines positions = host.Lines("SetGaugePosition");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.back(), "SetGaugePosition\t" + std::to_string(full));
}

// Totals past 2^31 are shifted into the gauge's range by one amount: the gauge still runs from
// 0 to a full maximum of at least half its range, never past it.
TEST(GaugeScale, AnyTotalFillsTheGauge) {
    const uint64_t cases[] = {0,
                              1,
                              uint64_t{INT32_MAX},
                              uint64_t{INT32_MAX} + 1,
                              (uint64_t{1} << 32) + 12345,
                              uint64_t{5} << 40,
                              UINT64_MAX};
    for (const uint64_t total : cases) {
        SCOPED_TRACE(total);
        const int shift = GaugeShift(total);
        const int32_t full = GaugeBytes(total, shift);
        EXPECT_GE(full, 0);
        if (total <= uint64_t{INT32_MAX}) {
            EXPECT_EQ(shift, 0);
            EXPECT_EQ(uint64_t(full), total);
        } else {
            EXPECT_GT(full, INT32_MAX / 2);
        }
        // Positions along the way stay between 0 and full, in order.
        int32_t last = 0;
        for (const uint64_t part : {total / 4, total / 2, total - total / 4, total}) {
            const int32_t at = GaugeBytes(part, shift);
            EXPECT_GE(at, last);
            EXPECT_LE(at, full);
            last = at;
        }
        EXPECT_EQ(last, full);
    }
}

}  // namespace
