// dtool.exe applying archives to a real disk that fills up: a tmpfs of 1 MiB that
// with-small-disk mounts for this program alone.

#include <gtest/gtest.h>

#include <cstdlib>

#include "ArchiveBuilder.h"
#include "WineFiles.h"

#include <windows.h>

#include "WideText.h"

namespace {

using Lines = std::vector<std::string>;

constexpr size_t kKiB = 1024;

std::string Content(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 / 5);
    return s;
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* disk = std::getenv("QU_SMALL_DISK");
        if (disk == nullptr)
            GTEST_SKIP() << "runs under with-small-disk, which mounts the disk";
        install_ = std::string(disk) + "\\Квенлар";
        RemoveTree(install_);
        MakeFolders(install_);
        MakeFolders(source());
    }
    void TearDown() override {
        if (!install_.empty())
            RemoveTree(install_);
    }

    std::string source() const { return scratch_ / "source"; }
    const std::string& install() const { return install_; }

    std::vector<std::string> ApplyArgs() const {
        return {"apply", "--source", source(), "--install-dir", install(), "--trace"};
    }

    ScratchFolder scratch_;  // the archive lies on a disk with room
    std::string install_;
};

// A staged file that finds no room is a write failure of its target: the user frees space
// and retries.
TEST_F(FullDisk, AStagedFileThatFindsNoRoomAsksAndRetryGoesThroughOnceThereIsRoom) {
    const std::string target = install() + "\\quenlar.dat";
    const std::string filler = install() + "\\filler.bin";
    WriteFileBytes(target, "old");
    WriteFileBytes(filler, std::string(600 * kKiB, 'f'));
    const std::string content = Content(600 * kKiB, 'n');
    WriteFileBytes(source() + "\\ProgramFiles.dt",
                   BuildArchive({{"%InstallDir%\\quenlar.dat", content}}));

    // Answers are taken without waiting: plenty of retries keep the run asking until the
    // space is there.
    std::vector<std::string> args = ApplyArgs();
    for (int i = 0; i < 1500; ++i) args.insert(args.end(), {"--answer", "retry"});
    ChildProcess dtool(OwnFolder() + "\\dtool.exe", args);
    std::string line;
    while (dtool.ReadLine(line) && !line.starts_with("AskUser")) {
    }
    EXPECT_EQ("AskUser\t112\tОшибка записи файла: \"" + target + "\".\t4", line);
    RemoveTree(filler);
    const ProcessResult r = dtool.Finish();

    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_TRUE(content == ReadFileBytes(target));
    EXPECT_EQ(Lines{"quenlar.dat"}, ListFolder(install()));
}

// A target held open by another program is rewritten in place. Its growth does not fit on the
// disk beside the staged copy: what goes past the old end, written first, finds no room, the
// old file is cut back to its length, and the copy is deleted for the room and the archive
// read again.
TEST_F(FullDisk, TheStagedCopyMakesRoomForAnInPlaceWrite) {
    const std::string target = install() + "\\quenlar.dat";
    WriteFileBytes(target, Content(300 * kKiB, 'o'));
    const std::string content = Content(600 * kKiB, 'n');
    WriteFileBytes(source() + "\\ProgramFiles.dt",
                   BuildArchive({{"%InstallDir%\\quenlar.dat", content}}));
    Locker holder(target, "rw");
    ASSERT_TRUE(holder.held());
    const ProcessResult r = RunProgram(OwnFolder() + "\\dtool.exe", ApplyArgs());
    holder.Release();

    EXPECT_EQ(0, r.exitCode) << r.out << r.err;
    EXPECT_EQ("Result\ttrue", SplitLines(r.out).back());
    EXPECT_TRUE(content == ReadFileBytes(target));
    EXPECT_EQ(Lines{"quenlar.dat"}, ListFolder(install()));
}

}  // namespace
