#include <gtest/gtest.h>

#include "ArchiveBuilder.h"
#include "MemorySystem.h"
#include "RecordingHost.h"
#include "UpdateRun.h"

namespace {

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        SourceDir = "D:\\upd";
        InstallDir = "C:\\Program Files\\Polvane\\Quenlar";
        sys.AddFolder(SourceDir);
        sys.AddFolder(InstallDir);
    }
    void TearDown() override { EXPECT_EQ(sys.openFiles, 0); }

    void PutArchive(const std::string& bytes) { sys.AddFile(ArchivePath(), bytes); }
    static std::string ArchivePath() { return "D:\\upd\\ProgramFiles.dt"; }

    MemorySystem sys;
    RecordingHost host;
};

TEST_F(UpdateRunTest, WritesEveryEntryAndReportsEachStep) {
    PutArchive(BuildArchive({{"%InstallDir%\\quenlar.exe", "EXE"},
                             {"%InstallDir%\\Данные\\база.dat", "12345"}}));
    const int32_t total = static_cast<int32_t>(sys.Content(ArchivePath())->size());

    EXPECT_TRUE(RunUpdate(host, sys));

    EXPECT_EQ(sys.Content(InstallDir + "\\quenlar.exe"), "EXE");
    EXPECT_EQ(sys.Content(InstallDir + "\\Данные\\база.dat"), "12345");
    const std::string t = std::to_string(total);
    EXPECT_EQ(host.Trace(),
              "SetGaugeMax\t" + t + "\n"
              "SetGaugeVisible\t1\n"
              "SetFileCaption\tФайл: quenlar.exe...\n"
              "SetGaugePosition\t3\n"
              "ProcessEvents\n"
              "SetFileCaption\tФайл: база.dat...\n"
              "SetGaugePosition\t8\n"
              "ProcessEvents\n"
              "SetGaugePosition\t" + t + "\n");
    EXPECT_EQ(BytesDone, 8);
    EXPECT_EQ(BytesTotal, total);
}

}  // namespace
