// Archives that carry the integrity record: checked whole before the run touches anything, so
// a damaged or cut one leaves the installed product as it was. Plain archives never meet the
// check.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "ArchiveBuilder.h"
#include "ArchiveIntegrity.h"
#include "ArchiveReader.h"
#include "HashKernel.h"
#include "MemorySystem.h"
#include "RecordingHost.h"
#include "UpdateRun.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kArchive = "D:\\upd\\ProgramFiles.dt";
const std::string kInstall = "C:\\Program Files\\Polvane\\Quenlar";
const std::string kProgram = kInstall + "\\quenlar.exe";
const std::string kDamagedLine = "ShowError\tОшибка\tАрхив повреждён: \"" + kArchive + "\".";
const std::string kReadErrorLine = "ShowError\tОшибка\tОшибка чтения архива: \"" + kArchive + "\".";
const std::string kCheckCaption = "SetFileCaption\tПроверка архива...";

const std::vector<ArchiveEntry> kEntries = {
    {"%InstallDir%\\quenlar.exe", "MZ new program"},
    {"%InstallDir%\\Данные\\база.dat", "0123456789"},
};

std::string Position(int64_t value) {
    return "SetGaugePosition\t" + std::to_string(value);
}

// Where the data offset of record `i` sits in BuildArchive's output.
size_t OffsetField(const std::vector<ArchiveEntry>& entries, size_t i) {
    size_t position = 4;
    for (size_t j = 0; j < i; ++j) position += 9 + StoredName(entries[j].name).size();
    return position + 4 + StoredName(entries[i].name).size() + 1;
}

std::string Flipped(std::string bytes, size_t position) {
    bytes.at(position) = static_cast<char>(bytes.at(position) ^ 0x01);
    return bytes;
}

// One run on a system that holds the installed product and the archive.
struct Applied {
    MemorySystem sys;
    RecordingHost host;
    std::vector<std::string> before;  // the listing before the run
    bool result = false;

    explicit Applied(const std::string& archive,
                     const std::function<void(MemorySystem&, RecordingHost&)>& prepare = {}) {
        SourceDir = "D:\\upd";
        InstallDir = kInstall;
        sys.AddFile(kProgram, "OLD");
        sys.AddFile(kArchive, archive);
        if (prepare)
            prepare(sys, host);
        before = sys.Listing();
        result = RunUpdate(host, sys);
    }

    // Nothing was created, replaced or deleted, and every file was closed again.
    void ExpectUntouched() const {
        EXPECT_EQ(sys.Listing(), before);
        EXPECT_EQ(sys.Content(kProgram), "OLD");
        EXPECT_TRUE(sys.log.empty()) << sys.log.front();
        EXPECT_TRUE(host.Lines("SetFileCaption").size() <= 1) << host.Trace();
        EXPECT_EQ(sys.openFiles, 0);
    }
};

TEST(IntegrityRunTest, IntactArchiveIsCheckedThenAppliedWithTheGaugeFromZeroAgain) {
    const std::string bytes = SealArchive(BuildArchive(kEntries));
    Applied run(bytes);
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.sys.Content(kProgram), "MZ new program");
    EXPECT_EQ(run.sys.Content(kInstall + "\\Данные\\база.dat"), "0123456789");
    const int64_t size = static_cast<int64_t>(bytes.size());
    EXPECT_EQ(run.host.lines, (Lines{"SetGaugeMax\t" + std::to_string(size), "SetGaugeVisible\t1",
                                     kCheckCaption, Position(size), "ProcessEvents", Position(0),
                                     "SetFileCaption\tФайл: quenlar.exe...", Position(14),
                                     "ProcessEvents", "SetFileCaption\tФайл: база.dat...",
                                     Position(24), "ProcessEvents", Position(size)}));
}

TEST(IntegrityRunTest, TheGaugeMovesEveryFourMiBOfTheCheck) {
    const int64_t step = int64_t{4} << 20;
    const std::string bytes =
        SealArchive(BuildArchive({{"%InstallDir%\\big.bin", std::string(9 << 20, 'b')}}));
    Applied run(bytes);
    EXPECT_TRUE(run.result);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const Lines check(run.host.lines.begin() + 2, run.host.lines.begin() + 10);
    EXPECT_EQ(check, (Lines{kCheckCaption, Position(step), "ProcessEvents", Position(2 * step),
                            "ProcessEvents", Position(size), "ProcessEvents", Position(0)}));
    EXPECT_TRUE(run.sys.Content(kInstall + "\\big.bin") == std::string(9 << 20, 'b'));
}

// Each damage is refused before the first entry: no folder made, no file deleted or written.
TEST(IntegrityRunTest, DamagedOrCutArchiveIsRefusedBeforeAnyWrite) {
    const std::string plain = BuildArchive(kEntries);
    const std::string bytes = SealArchive(plain);
    const size_t size = bytes.size();
    const std::vector<int32_t> blocks = BlockOffsets(kEntries);
    const struct {
        const char* what;
        std::string archive;
        std::function<void(MemorySystem&, RecordingHost&)> fault;
    } cases[] = {
        {"count", Flipped(bytes, 0), {}},
        {"count out of range", Flipped(bytes, 3), {}},
        {"declaration, first byte", Flipped(bytes, 4), {}},
        {"declaration, last byte", Flipped(bytes, 7), {}},
        {"name", Flipped(bytes, 12), {}},
        {"data offset", Flipped(bytes, OffsetField(kEntries, 1)), {}},
        {"stored size", Flipped(bytes, blocks[0]), {}},
        {"content", Flipped(bytes, blocks[1] + 4 + 9), {}},
        {"record, first byte of the hash", Flipped(bytes, size - 32), {}},
        {"record, last byte of the hash", Flipped(bytes, size - 17), {}},
        {"record, archive size", Flipped(bytes, size - 16), {}},
        {"record, mark", Flipped(bytes, size - 1), {}},
        {"cut inside the declaration", bytes.substr(0, 6), {}},
        {"cut after the declaration", bytes.substr(0, 8), {}},
        {"cut inside the index", bytes.substr(0, 20), {}},
        {"cut after the index", bytes.substr(0, blocks[0]), {}},
        {"cut inside a content", bytes.substr(0, blocks[1] + 6), {}},
        {"cut just before the record", bytes.substr(0, size - 32), {}},
        {"cut inside the record", bytes.substr(0, size - 20), {}},
        {"last byte cut", bytes.substr(0, size - 1), {}},
        {"a byte appended", bytes + '\0', {}},
        {"cut while read, size still told", bytes,
         [&](MemorySystem& s, RecordingHost&) { s.EndReadsAt(kArchive, blocks[1]); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(c.archive, c.fault);
        EXPECT_FALSE(run.result);
        const Lines& trace = run.host.lines;
        ASSERT_GE(trace.size(), 4u);
        EXPECT_EQ(trace[2], kCheckCaption);
        EXPECT_EQ(trace.back(), kDamagedLine);
        EXPECT_EQ(run.host.Lines("ShowError").size(), 1u);
        run.ExpectUntouched();
    }
}

// A disk or network that fails a read says nothing about the archive's bytes.
TEST(IntegrityRunTest, ReadErrorDuringTheCheckIsAnArchiveReadError) {
    const std::string bytes = SealArchive(BuildArchive(kEntries));
    const Applied run(bytes, [&](MemorySystem& s, RecordingHost&) {
        s.FailReadsFrom(kArchive, BlockOffsets(kEntries)[1]);
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.host.lines.back(), kReadErrorLine);
    EXPECT_EQ(run.host.Lines("ShowError").size(), 1u);
    run.ExpectUntouched();
}

// Storage that fails for a moment once the check has read every byte (a file server): the
// index then comes short, which a checked archive never does. Neither an empty index nor a
// prefix of it is an update; nothing is written and the run is not reported done.
TEST(IntegrityRunTest, IndexReadFailingAfterThePassedCheckIsAnArchiveReadError) {
    std::vector<ArchiveEntry> many;
    for (int i = 0; i < 800; ++i) {
        many.push_back({"%InstallDir%\\" + std::string(80, 'n') + std::to_string(i), "x"});
    }
    const std::string small = SealArchive(BuildArchive(kEntries));
    const std::string big = SealArchive(BuildArchive(many));
    ASSERT_GT(static_cast<size_t>(BlockOffsets(many)[0]), size_t{1} << 16);
    const struct {
        const char* what;
        const std::string& archive;
        int64_t readsFirst;  // bytes of the index read before the failure
    } cases[] = {
        {"count unread", small, 0},
        {"cut inside the first record's name", small, 4 + 4 + 3},
        {"cut inside the second record", small, static_cast<int64_t>(OffsetField(kEntries, 1))},
        {"index over 64 KiB, failing after the first refill", big, int64_t{64} << 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(c.archive, [&](MemorySystem& s, RecordingHost& h) {
            // The check's one step ends with the window let to answer.
            h.onProcessEvents = [&s, &c](int call) {
                if (call == 1)
                    s.FailReadsAfter(kArchive, c.readsFirst);
            };
        });
        EXPECT_FALSE(run.result);
        const int64_t size = static_cast<int64_t>(c.archive.size());
        EXPECT_EQ(run.host.lines, (Lines{"SetGaugeMax\t" + std::to_string(size),
                                         "SetGaugeVisible\t1", kCheckCaption, Position(size),
                                         "ProcessEvents", Position(0), kReadErrorLine}));
        run.ExpectUntouched();
    }
}

// A writer that seals with the trailer alone (the right hash and trailer, the declaration word
// left 0) makes an archive that any cut would turn into a plain-looking one.
TEST(IntegrityRunTest, TrailerWithoutTheDeclarationIsDamaged) {
    const std::string plain = BuildArchive(kEntries);
    archive::Hash128 hash;
    hash.Update(plain.data(), plain.size());
    const std::string bytes =
        plain + archive::IntegrityTrailer(hash.Result(), static_cast<int64_t>(plain.size()) + 32);
    const Applied run(bytes);
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.host.lines.back(), kDamagedLine);
    run.ExpectUntouched();
}

// The bytes of the last entry are read after the last comparison before an entry: a copy over
// the archive meanwhile must not reach its target either.
TEST(IntegrityRunTest, ArchiveChangedWhileTheLastEntryIsCopiedLeavesItsTargetAlone) {
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\a.dat", "aaaa"},
                                               {"%InstallDir%\\quenlar.exe", "MZ new program"}};
    const std::string bytes = SealArchive(BuildArchive(entries));
    const std::string forged = Flipped(bytes, BlockOffsets(entries)[1] + 4);
    const Applied run(bytes, [&](MemorySystem& s, RecordingHost& h) {
        h.onFileCaption = [&s, &forged](const std::string& text) {
            if (text.find("quenlar.exe") != std::string::npos)
                s.Rewrite(kArchive, forged);
        };
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.host.lines.back(), kDamagedLine);
    EXPECT_EQ(run.sys.Content(kInstall + "\\a.dat"), "aaaa");
    EXPECT_EQ(run.sys.Content(kProgram), "OLD");
    EXPECT_EQ(run.sys.openFiles, 0);
}

// An archive whose declaration cannot be read may be sealed: it is neither taken for a plain
// one (whose index would then simply end: nothing applied, "completed") nor applied unchecked.
TEST(IntegrityRunTest, ArchiveWhoseSealCannotBeReadIsAReadError) {
    const Applied run(SealArchive(BuildArchive(kEntries)), [](MemorySystem& s, RecordingHost&) {
        s.FailReadsFrom(kArchive, archive::kDeclarationPosition);
    });
    EXPECT_FALSE(run.result);
    EXPECT_EQ(run.host.lines.back(), kReadErrorLine);
    run.ExpectUntouched();
}

// While the run holds a sealed archive nobody may write it. One that another program is
// writing already is refused before anything is touched; a plain one is applied as always.
TEST(IntegrityRunTest, NobodyWritesASealedArchiveWhileTheRunHoldsIt) {
    const std::string sealed = SealArchive(BuildArchive(kEntries));
    int opened = 0;
    const Applied run(sealed, [&](MemorySystem& s, RecordingHost& h) {
        h.onProcessEvents = [&s, &opened](int) {
            opened += s.OpenExistingForWriting(kArchive) != nullptr;
        };
    });
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.host.processEventsCalls, 3);  // the check, then each entry
    EXPECT_EQ(opened, 0);

    const auto heldByAWriter = [](MemorySystem& s, RecordingHost&) {
        s.HoldOpenForWriting(kArchive);
    };
    const Applied refused(sealed, heldByAWriter);
    EXPECT_FALSE(refused.result);
    EXPECT_EQ(refused.host.lines.back(), kReadErrorLine);
    refused.ExpectUntouched();
    const Applied plain(BuildArchive(kEntries), heldByAWriter);
    EXPECT_TRUE(plain.result);
    EXPECT_EQ(plain.sys.Content(kProgram), "MZ new program");
}

// A writer that seals the archive while the run takes its first looks: the first look at the
// declaration finds none, so another program's writing is let pass as for a plain archive;
// the check's own look finds the seal. The archive is still being written, and refused as one
// that was sealed from the start, whatever its bytes turn out to hold.
TEST(IntegrityRunTest, AnArchiveSealedBetweenTheTwoLooksIsRefused) {
    const std::string plain = BuildArchive(kEntries);
    const std::string sealed = SealArchive(plain);
    // What the writer had written before: the plain bytes, the seal's room still empty.
    const std::string unsealed = plain + std::string(archive::kTrailerSize, '\0');
    ASSERT_EQ(unsealed.size(), sealed.size());
    // The declaration word and the trailer: what the first look reads.
    const int64_t firstLook = 4 + archive::kTrailerSize;
    const struct {
        const char* what;
        std::string served;
    } cases[] = {
        {"its bytes match the seal", sealed},
        {"its bytes do not match the seal yet", Flipped(sealed, BlockOffsets(kEntries)[1] + 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(unsealed, [&](MemorySystem& s, RecordingHost&) {
            s.HoldOpenForWriting(kArchive);
            s.ServeOtherBytesAfter(kArchive, c.served, firstLook);
        });
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(), kReadErrorLine);
        run.ExpectUntouched();
    }
}

// A file server may let a copy over the archive through all the same: once its size or last
// write time differs from what the check saw, the run stops before the next entry.
TEST(IntegrityRunTest, ArchiveChangedDuringTheRunStopsBeforeTheNextEntry) {
    const std::vector<ArchiveEntry> entries = {{"%InstallDir%\\quenlar.exe", "MZ new program"},
                                               {"%InstallDir%\\Новая\\b.dat", "0123456789"},
                                               {"%InstallDir%\\c.dat", "c"}};
    const std::string bytes = SealArchive(BuildArchive(entries));
    const struct {
        const char* what;
        std::string rewritten;
    } cases[] = {
        {"the same size, a byte changed", Flipped(bytes, BlockOffsets(entries)[1] + 4)},
        {"the same bytes written again", bytes},
        {"a byte longer", bytes + 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(bytes, [&](MemorySystem& s, RecordingHost& h) {
            h.onProcessEvents = [&s, &c](int call) {
                if (call == 2) {  // the check, then the first entry
                    s.Rewrite(kArchive, c.rewritten);
                }
            };
        });
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(), kDamagedLine);
        EXPECT_EQ(run.sys.Content(kProgram), "MZ new program");
        EXPECT_FALSE(run.sys.Exists(kInstall + "\\Новая"));
        EXPECT_FALSE(run.sys.Exists(kInstall + "\\c.dat"));
        EXPECT_EQ(run.sys.openFiles, 0);
    }
}

// A target that another program holds is filled in place from its staged copy, which was
// complete while the archive was as checked: a copy over the archive meanwhile does not reach
// it, and the run stops before the next entry. Where the disk has no room for the target's
// growth beside its copy, the archive is read again: its stamp is compared before the first
// byte goes in, so a changed archive leaves the old file whole, and again once the last is
// in, so that a change during the write is not taken for an update.
TEST(IntegrityRunTest, ArchiveChangedWhileAHeldTargetIsWrittenInPlace) {
    const std::string content(6 << 20, 'n');
    const std::string old(1 << 20, 'o');
    const std::string target = kInstall + "\\data.bin";
    const std::string staged = kInstall + "\\~upd\u2248.tmp";
    enum class After { New, Old, Torn };  // the target
    const struct {
        const char* what;
        bool roomForBoth;
        bool changeAtTheWait;  // else once the in-place write has begun
        After after;
        bool nextEntry;  // an entry after the held one
    } cases[] = {
        {"during the write from the copy", true, false, After::New, true},
        {"before the write from the archive", false, true, After::Old, false},
        {"during the write from the archive", false, false, After::Torn, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArchiveEntry> entries = {{"%InstallDir%\\data.bin", content}};
        if (c.nextEntry)
            entries.push_back({"%InstallDir%\\after.txt", "after"});
        const std::string bytes = SealArchive(BuildArchive(entries));
        const std::string forged = Flipped(bytes, BlockOffsets(entries)[0] + 4 + (5 << 20));
        bool changed = false;
        const Applied run(bytes, [&](MemorySystem& s, RecordingHost& h) {
            s.AddFile(target, old);
            s.HoldUndeletable(target);
            if (!c.roomForBoth)
                s.SetFreeSpace(static_cast<int64_t>(content.size()) + (2 << 20));
            const auto change = [&] {
                if (!changed)
                    s.Rewrite(kArchive, forged);
                changed = true;
            };
            s.onSleep = [&, change](int) {
                if (c.changeAtTheWait)
                    change();
            };
            h.onProcessEvents = [&, change](int) {
                const Lines log = s.LogSoFar();
                const bool writing =
                    std::find(log.begin(), log.end(), "OpenWrite " + kInstall + "|data.bin ok") !=
                    log.end();
                const bool copyGone =
                    std::find(log.begin(), log.end(), "DeleteOpen " + staged + " ok") != log.end();
                if (!c.changeAtTheWait && writing && copyGone != c.roomForBoth)
                    change();
            };
        });
        EXPECT_TRUE(changed);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(), kDamagedLine);
        const std::optional<std::string> after = run.sys.Content(target);
        ASSERT_TRUE(after.has_value());
        if (c.after != After::Torn) {
            EXPECT_TRUE(*after == (c.after == After::New ? content : old));
        }
        EXPECT_FALSE(run.sys.Exists(kInstall + "\\after.txt"));
        EXPECT_FALSE(run.sys.Exists(staged));
        EXPECT_EQ(run.sys.openFiles, 0);
    }
}

// Beyond the named places: every byte and every cut of a small archive.
TEST(IntegrityRunTest, EveryChangedByteAndEveryCutLeavesTheProductUntouched) {
    const std::string bytes = SealArchive(BuildArchive(kEntries));
    for (size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE("byte " + std::to_string(i) + " changed");
        const Applied run(Flipped(bytes, i));
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(), kDamagedLine);
        run.ExpectUntouched();
    }
    for (size_t kept = 0; kept < bytes.size(); ++kept) {
        SCOPED_TRACE("cut to " + std::to_string(kept) + " bytes");
        const Applied run(bytes.substr(0, kept));
        // Up to the entry count the cut archive holds no index record for any reader.
        if (kept > 4) {
            EXPECT_FALSE(run.result);
            EXPECT_EQ(run.host.lines.back(), kDamagedLine);
        }
        run.ExpectUntouched();
    }
}

TEST(IntegrityRunTest, CancelDuringTheCheckEndsTheRunBeforeAnyWrite) {
    const std::string bytes =
        SealArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", std::string(9 << 20, 'n')}}));
    const struct {
        const char* what;
        int abortOn;      // the ProcessEvents call during which the user confirms
        int pausedPolls;  // the question held open for this many polls after the first step
        int events;       // ProcessEvents calls in all
    } cases[] = {
        {"at the first step", 1, 0, 1},
        {"at the last step", 3, 0, 3},
        {"while the question is open", 2, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(bytes, [&](MemorySystem&, RecordingHost& h) {
            h.abortOnProcessEvents = c.abortOn;
            h.pausedPolls = c.pausedPolls;
        });
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.host.lines.back(), "ProcessEvents");
        EXPECT_EQ(run.host.processEventsCalls, c.events);
        EXPECT_EQ(run.sys.sleeps, c.pausedPolls);
        EXPECT_TRUE(run.host.Lines("ShowError").empty());
        run.ExpectUntouched();
    }

    const Applied paused(bytes, [](MemorySystem&, RecordingHost& h) { h.pausedPolls = 2; });
    EXPECT_TRUE(paused.result);
    EXPECT_EQ(paused.sys.Content(kProgram), std::string(9 << 20, 'n'));
}

// A plain archive, and ones that only look a little like a declared one, run without a check.
TEST(IntegrityRunTest, PlainArchivesAreAppliedWithoutACheck) {
    const std::string plain = BuildArchive(kEntries);
    std::string allOnes = plain;
    PatchInt32(allOnes, 4, -1);
    std::string otherWord = plain;
    PatchInt32(otherWord, 4, static_cast<int32_t>(0xD7C3A51Fu));
    // An update that ships a sealed archive as its last file ends with that archive's trailer,
    // whose size field tells the inner archive's size.
    const std::string inner = SealArchive(BuildArchive({{"%InstallDir%\\a", "1"}}));
    const std::vector<ArchiveEntry> carrying = {kEntries[0], {"%InstallDir%\\inner.dt", inner}};
    const struct {
        const char* what;
        std::string archive;
    } cases[] = {
        {"plain", plain},
        {"ignored word all ones", allOnes},
        {"ignored word one off the declaration", otherWord},
        {"a sealed archive as the last file", BuildArchive(carrying)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Applied run(c.archive);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.sys.Content(kProgram), "MZ new program");
        EXPECT_EQ(run.host.lines[2], "SetFileCaption\tФайл: quenlar.exe...");
        for (const std::string& line : run.host.lines) EXPECT_NE(line, kCheckCaption);
    }
}

// What a reader that knows only the plain layout sees in a sealed archive: the same index and
// the same blocks at the same places.
TEST(IntegrityRunTest, PlainReadingOfASealedArchiveFindsTheSameEntries) {
    const std::vector<ArchiveEntry> entries = {
        kEntries[0], kEntries[1], {"%WinDir%\\q.ini", std::string(70000, 'q')}};
    MemorySystem sys;
    sys.AddFile("C:\\plain.dt", BuildArchive(entries));
    sys.AddFile("C:\\sealed.dt", SealArchive(BuildArchive(entries)));
    const auto plain = sys.OpenForReading("C:\\plain.dt", OthersMay::ReadAndWrite);
    const auto sealed = sys.OpenForReading("C:\\sealed.dt", OthersMay::ReadAndWrite);
    const ArchiveIndex plainIndex = ReadArchiveIndex(*plain);
    const ArchiveIndex sealedIndex = ReadArchiveIndex(*sealed);
    ASSERT_EQ(sealedIndex.items.size(), entries.size());
    EXPECT_FALSE(sealedIndex.countOutOfRange);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TFileItem& item = sealedIndex.items[i];
        EXPECT_EQ(item.Name, plainIndex.items[i].Name);
        EXPECT_EQ(item.Offset, plainIndex.items[i].Offset);
        const auto size = ReadStoredSize(*sealed, item.Offset);
        ASSERT_EQ(size, static_cast<int32_t>(entries[i].content.size()));
        std::string content(static_cast<size_t>(*size), '\0');
        ASSERT_TRUE(ReadFully(*sealed, content.data(), *size));
        EXPECT_TRUE(content == entries[i].content);
    }
}

TEST(IntegrityInspectionTest, TellsNoneIntactOrDamaged) {
    const std::string bytes = SealArchive(BuildArchive(kEntries));
    const struct {
        const char* what;
        std::string archive;
        archive::Integrity expected;
    } cases[] = {
        {"plain", BuildArchive(kEntries), archive::Integrity::None},
        {"empty", "", archive::Integrity::None},
        {"sealed", bytes, archive::Integrity::Intact},
        {"changed byte", Flipped(bytes, 30), archive::Integrity::Damaged},
        {"declaration changed", Flipped(bytes, 5), archive::Integrity::Damaged},
        {"cut", bytes.substr(0, 40), archive::Integrity::Damaged},
    };
    for (const auto& c : cases) {
        MemorySystem sys;
        sys.AddFile("C:\\a.dt", c.archive);
        const auto file = sys.OpenForReading("C:\\a.dt", OthersMay::ReadAndWrite);
        EXPECT_EQ(archive::InspectIntegrity(*file), c.expected) << c.what;
    }
}

#if defined(__i386__) || defined(__x86_64__)
// The hash runs with SSE2 (32-bit) or AVX2 where the CPU has them: every kernel must agree with
// the portable one on every length (XXH3 takes other paths below 17, 129 and 241 bytes and per
// 1 KiB stripe block).
TEST(IntegrityInspectionTest, EveryHashKernelGivesTheSameDigest) {
    using archive::detail::HashKernel;
    std::vector<std::pair<const char*, const HashKernel*>> kernels;
#if defined(__i386__)
    kernels.emplace_back("SSE2", &archive::detail::kSse2Kernel);
#endif
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        kernels.emplace_back("AVX2", &archive::detail::kAvx2Kernel);
    else
        std::printf("this CPU has no AVX2: that kernel is not compared\n");
    const auto digestOf = [](const HashKernel& kernel, const std::string& data, size_t size) {
        std::array<unsigned char, 16> digest{};
        void* state = kernel.create();
        EXPECT_NE(state, nullptr);
        if (state) {
            // In two pieces, as the check feeds it chunk by chunk.
            kernel.update(state, data.data(), size / 3);
            kernel.update(state, data.data() + size / 3, size - size / 3);
            kernel.digest(state, digest.data());
            kernel.destroy(state);
        }
        return digest;
    };
    std::string data(70001, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 253);
    for (const size_t size : {0, 1, 16, 17, 128, 129, 240, 241, 1024, 1025, 70001}) {
        const auto expected = digestOf(archive::detail::kPortableKernel, data, size);
        for (const auto& [name, kernel] : kernels) {
            EXPECT_EQ(digestOf(*kernel, data, size), expected) << name << ", " << size << " bytes";
        }
    }
}
#endif

}  // namespace

// The tap runs on a second thread while the next chunk is read: it must still see every byte
// in order, in buffers that live until it is done, and what it throws must reach the caller.
TEST(IntegrityTapTest, SeesEveryChunkInOrderAndHandsBackWhatItThrows) {
    std::string bytes = SealArchive(BuildArchive(
        {{"%InstallDir%\\a.bin", std::string(5000, 'a')}, {"%InstallDir%\\b.bin", "b"}}));
    MemorySystem sys;
    sys.AddFile("C:\\a.dt", bytes);
    const auto file = sys.OpenForReading("C:\\a.dt", OthersMay::ReadAndWrite);
    const auto always = [](int64_t) { return true; };

    std::string seen;
    int64_t next = 0;
    const auto copyingTap = [&](const unsigned char* b, int64_t at, int64_t n) {
        EXPECT_EQ(at, next);
        next = at + n;
        // Slower than the reading, so that the next chunk is read while this one is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen.append(reinterpret_cast<const char*>(b), static_cast<size_t>(n));
    };
    EXPECT_EQ(archive::CheckIntegrity(*file, 333, always, copyingTap),
              archive::CheckOutcome::Intact);
    EXPECT_TRUE(seen == bytes);

    // Stopped after the first chunk while the tap still holds it: the buffer outlives the tap.
    seen.clear();
    next = 0;
    EXPECT_EQ(archive::CheckIntegrity(
                  *file, 333, [](int64_t) { return false; }, copyingTap),
              archive::CheckOutcome::Stopped);
    EXPECT_EQ(seen, bytes.substr(0, 333));

    // What the tap throws reaches the caller wherever it fails: on an early chunk (thrown when
    // the next one is handed over), on the last one (after the loop), and on the chunk before
    // a read that fails or finds the file ended (before that outcome is told).
    const int64_t chunks = (static_cast<int64_t>(bytes.size()) + 332) / 333;
    const int64_t last = (chunks - 1) * 333;
    const struct {
        const char* what;
        int64_t failsAt;                           // the chunk's position
        std::function<void(MemorySystem&)> fault;  // on the reading
    } cases[] = {
        {"an early chunk", 333, {}},
        {"the last chunk", last, {}},
        {"the chunk before a failed read", last - 333,
         [&](MemorySystem& s) { s.FailReadsFrom("C:\\a.dt", last); }},
        {"the chunk before the file ends early", last - 333,
         [&](MemorySystem& s) { s.EndReadsAt("C:\\a.dt", last); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem faulty;
        faulty.AddFile("C:\\a.dt", bytes);
        if (c.fault)
            c.fault(faulty);
        const auto read = faulty.OpenForReading("C:\\a.dt", OthersMay::ReadAndWrite);
        int taps = 0;
        const auto failingTap = [&](const unsigned char*, int64_t at, int64_t) {
            ++taps;
            if (at == c.failsAt)
                throw std::bad_alloc();
        };
        EXPECT_THROW(archive::CheckIntegrity(*read, 333, always, failingTap), std::bad_alloc);
        EXPECT_EQ(taps, c.failsAt / 333 + 1);
    }
}
