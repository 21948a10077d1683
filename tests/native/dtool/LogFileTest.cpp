// Where `dtool apply --log` writes: only a file its path reaches without a link on the way,
// in a folder that is there already.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "LogFile.h"
#include "MemorySystem.h"

namespace {

const std::string kLogFolder = "C:\\ProgramData\\Quenlar Update";
constexpr const char* kUserFolderInSystem = "C:\\WINDOWS\\system32\\spool\\drivers\\color\\J";

std::string Append(SysFile& file, const std::string& text) {
    EXPECT_EQ(int64_t(text.size()), file.Write(text.data(), int64_t(text.size())));
    return text;
}

// Absolute, from the current folder, from its drive's root: each reaches the one file through
// its folders, and what a line writes lands after what is there, wherever the file was read.
TEST(LogFile, AppendsToTheFileItsPathReaches) {
    const std::string log = kLogFolder + "\\update.log";
    const char* paths[] = {"C:\\ProgramData\\Quenlar Update\\update.log",
                           "c:/programdata/quenlar update/Update.log", "update.log",
                           "..\\Quenlar Update\\update.log",
                           "\\ProgramData\\Quenlar Update\\update.log"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        MemorySystem sys;
        sys.AddFolder(kLogFolder);
        sys.SetCurrentFolder(kLogFolder);
        std::string expected;
        for (int run = 0; run < 2; ++run) {
            std::optional<AppendFile> opened = OpenLogFile(sys, path);
            ASSERT_TRUE(opened);
            ASSERT_EQ(AppendFile::Opened, opened->status);
            expected += Append(*opened->file, "line " + std::to_string(run) + "\r\n");
            ASSERT_TRUE(opened->file->Seek(0));
            expected += Append(*opened->file, "more\r\n");
        }
        EXPECT_EQ(expected, sys.Content(log));
        // Each name opened inside the folder before it, the file inside the last one.
        ASSERT_GE(sys.log.size(), 4u);
        std::vector<std::string> walk(sys.log.begin(), sys.log.begin() + 4);
        for (std::string& line : walk) {
            std::transform(line.begin(), line.end(), line.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
        }
        EXPECT_EQ(
            (std::vector<std::string>{"OPENFOLDER C: OK", "OPENFOLDERIN C:|PROGRAMDATA OK",
                                      "OPENFOLDERIN C:\\PROGRAMDATA|QUENLAR UPDATE OK",
                                      "APPEND C:\\PROGRAMDATA\\QUENLAR UPDATE|UPDATE.LOG OK"}),
            walk);
    }
}

// A user who may create folders where the log goes makes one on its way a junction (to
// System32, to an object directory whose link names any file), or leaves it missing for the
// run to make where a junction above leads: the log is not opened, and nothing is made or
// written anywhere.
TEST(LogFile, ALinkOnTheWayOrAMissingFolderLeavesNoLog) {
    struct Case {
        const char* what;
        const char* junction;  // nullptr: none
        const char* log;
    };
    const Case cases[] = {
        {"the log's folder is a junction", "C:\\ProgramData\\Quenlar Update",
         "C:\\ProgramData\\Quenlar Update\\update.log"},
        {"a folder above it is a junction", "C:\\ProgramData",
         "C:\\ProgramData\\Quenlar Update\\update.log"},
        {"the current folder is reached through a junction", "C:\\ProgramData", "update.log"},
        {"the log's folder is missing", nullptr,
         "C:\\ProgramData\\Quenlar Update\\New\\update.log"},
        {"two folders are missing", nullptr, "C:\\ProgramData\\New\\Newer\\update.log"},
        {"a device path is opened by the system as a whole", nullptr,
         "\\\\?\\C:\\ProgramData\\Quenlar Update\\update.log"},
        {"the path names a folder", nullptr, "C:\\ProgramData\\Quenlar Update\\"},
        // Folders of the system folder are opened whole by their path, which follows a junction
        // on the way; users may make folders in some of them.
        {"a folder in the system folder is a junction", kUserFolderInSystem,
         "C:\\WINDOWS\\system32\\spool\\drivers\\color\\J\\update.log"},
        {"the system folder, without a junction", nullptr,
         "C:\\WINDOWS\\system32\\update.log"},
        {"the system folder, from there as the current folder", nullptr, "update.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySystem sys;
        sys.AddFolder(kLogFolder);
        sys.AddFolder(kUserFolderInSystem);
        sys.SetCurrentFolder(std::string(c.what).ends_with("as the current folder")
                                 ? sys.systemFolder
                                 : kLogFolder);
        if (c.junction) {
            sys.MakeReparsePoint(c.junction);
        }
        const std::vector<std::string> before = sys.Listing();

        EXPECT_FALSE(OpenLogFile(sys, c.log));

        EXPECT_EQ(before, sys.Listing());
        for (const std::string& line : sys.log) {
            EXPECT_TRUE(line.starts_with("OpenFolder")) << line;
        }
    }
}

}  // namespace
