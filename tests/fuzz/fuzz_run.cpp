// A whole update run on the in-memory system. The first bytes choose the user's answers and
// the faults; the rest is the archive. No input may crash, hang or leave a file open, and the
// outcome must agree with what the host was shown.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MemorySystem.h"
#include "RecordingHost.h"
#include "UpdateRun.h"

namespace {
constexpr size_t kControlBytes = 4;
constexpr size_t kMaxInput = 8 * 1024;
constexpr const char* kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kControlBytes || size > kMaxInput) {
        return 0;
    }
    const uint8_t flags = data[0];
    const uint8_t abortOn = data[1];
    const uint8_t answers = data[2];
    const uint8_t faultAt = data[3];
    const std::string archive(reinterpret_cast<const char*>(data + kControlBytes),
                              size - kControlBytes);

    MemorySystem sys;
    SourceDir = "D:\\upd";
    InstallDir = (flags & 0x80) != 0 ? "C:\\Q\\%System32%" : "C:\\Q";
    sys.AddFile("D:\\upd\\ProgramFiles.dt", archive);
    // Targets that the archive may name, with the faults a real disk has.
    sys.AddFile("C:\\Q\\a", "old a", MemorySystem::kReadOnly);
    sys.AddFile("C:\\Q\\b", "old b");
    sys.AddFile("C:\\Q\\c", "old c", MemorySystem::kHidden);
    if ((flags & 0x01) != 0) {
        sys.HoldLocked("C:\\Q\\a", faultAt % 4 == 0 ? -1 : faultAt % 4);
    }
    if ((flags & 0x02) != 0) {
        sys.HoldUndeletable("C:\\Q\\b");
    }
    if ((flags & 0x04) != 0) {
        sys.SetFreeSpace(faultAt * 16);
    }
    if ((flags & 0x08) != 0) {
        sys.SetRegOtherType(RegRoot::LocalMachine, kShellFolders, "Common Fonts");
    }
    if ((flags & 0x10) != 0) {
        sys.FailReadsFrom("D:\\upd\\ProgramFiles.dt", faultAt * 8);
    }

    RecordingHost host;
    for (int i = 0; i < 4; ++i) {
        host.answers.push_back(2 + ((answers >> (2 * i)) & 3));  // close, abort, retry, ignore
    }
    host.abortOnProcessEvents = abortOn;
    host.pausedPolls = (flags & 0x20) != 0 ? 2 : 0;
    const bool overwrite = (flags & 0x40) == 0;

    const bool completed = RunUpdate(host, sys, overwrite);

    Check(sys.openFiles == 0);
    Check(sys.errorMode == 0);
    Check(sys.unguardedProbes == 0);
    Check(host.Lines("ShowError").size() + host.Lines("ShowWarning").size() <= 1);
    if (completed) {
        Check(host.Lines("ShowError").empty() && !host.aborted);
    } else {
        Check(host.aborted || host.Lines("ShowError").size() == 1);
    }
    // Retry answers can only repeat while the lock holds, so the questions stay few.
    Check(host.Lines("AskUser").size() <= 1024 * 5);
    return 0;
}
