// One update at a time on the machine: Setup.exe and dtool apply hold one name of the global
// namespace while they run, and a second one, of either kind, ends without writing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "ArchiveBuilder.h"
#include "WineFiles.h"

#include <windows.h>

#include <aclapi.h>

#include "Handles.h"
#include "UpdateLock.h"
#include "WideText.h"

namespace {

std::wstring TestName() {
    return L"Global\\Polvane.Quenlar.test." + std::to_wstring(::GetCurrentProcessId());
}

// Whether a lock of `name` taken on a thread of its own, which then ends, is Taken; the
// thread's lock is left to the caller, to let go of or to leave abandoned.
UpdateLock::State TakeOnAnotherThread(const std::wstring& name, std::unique_ptr<UpdateLock>& kept) {
    std::thread([&] { kept = std::make_unique<UpdateLock>(name.c_str()); }).join();
    return kept->state();
}

TEST(UpdateLock, OneHolderAtATimeAndAHolderThatEndedFreesTheName) {
    const std::wstring name = TestName();
    {
        const UpdateLock first(name.c_str());
        ASSERT_EQ(first.state(), UpdateLock::State::Taken);
        std::unique_ptr<UpdateLock> second;
        EXPECT_EQ(TakeOnAnotherThread(name, second), UpdateLock::State::Held);
    }
    // Let go, and left behind by a holder that ended without letting go (killed, say).
    std::unique_ptr<UpdateLock> abandoned;
    ASSERT_EQ(TakeOnAnotherThread(name, abandoned), UpdateLock::State::Taken);
    const UpdateLock next(name.c_str());
    EXPECT_EQ(next.state(), UpdateLock::State::Taken);
}

// Waiting on a mutex takes it: a right to wait given to anybody else would let any user hold
// every update off.
TEST(UpdateLock, OnlyAdministratorsAndTheSystemMayOpenTheName) {
    const std::wstring name = TestName();
    const UpdateLock lock(name.c_str());
    ASSERT_EQ(lock.state(), UpdateLock::State::Taken);
    const KernelHandle mutex(::OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
    ASSERT_TRUE(mutex);
    PACL dacl = nullptr;
    LocalMemory security;
    ASSERT_EQ(::GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &security.p),
              DWORD(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_GT(dacl->AceCount, 0);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
        EXPECT_TRUE(::IsWellKnownSid(sid, WinLocalSystemSid) ||
                    ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            << "ACE " << i << " lets somebody else open the name";
    }
}

TEST(UpdateLock, ANameThatCanBeNeitherMadeNorOpenedTellsNothing) {
    const std::wstring nowhere = L"NoSuchFolder\\" + TestName();
    const UpdateLock lock(nowhere.c_str());
    EXPECT_EQ(lock.state(), UpdateLock::State::Unknown);
    EXPECT_NE(lock.error(), 0u);
}

// The program's top-level windows of a class, shown ones only.
std::vector<HWND> WindowsOf(DWORD pid, const wchar_t* cls) {
    struct Search {
        DWORD pid;
        const wchar_t* cls;
        std::vector<HWND> found;
    } search{pid, cls, {}};
    ::EnumWindows(
        // The callback's calling convention is spelt out: a lambda converts only to the
        // default one, which is another on 32-bit Windows.
        [](HWND window, LPARAM param) CALLBACK -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            if (pid == s->pid && ::IsWindowVisible(window) && std::wstring(name) == s->cls)
                s->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(DWORD pid, const wchar_t* cls) {
    for (int i = 0; i < 400; ++i) {
        const std::vector<HWND> found = WindowsOf(pid, cls);
        if (!found.empty())
            return found.front();
        ::Sleep(50);
    }
    return nullptr;
}

// The texts of a box's static controls, one a line.
std::string BoxText(HWND box) {
    std::string text;
    for (HWND c = ::GetWindow(box, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        ::GetClassNameW(c, cls, 32);
        wchar_t buffer[1024] = {};
        if (std::wstring(cls) == L"Static" && ::GetWindowTextW(c, buffer, 1024) > 0)
            text += Narrow(buffer) + "\n";
    }
    return text;
}

// Setup.exe started from the test's folder, ended when the test is over.
class SetupProcess {
  public:
    SetupProcess() {
        std::wstring commandLine = QuoteArgument(Widen(OwnFolder() + "\\Setup.exe"));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &si, &pi)) {
            process_.reset(pi.hProcess);
            ::CloseHandle(pi.hThread);
            pid_ = pi.dwProcessId;
        }
    }
    ~SetupProcess() {
        if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.get(), 99);
    }
    SetupProcess(const SetupProcess&) = delete;
    SetupProcess& operator=(const SetupProcess&) = delete;

    bool started() const { return bool(process_); }
    DWORD pid() const { return pid_; }
    // The exit code, or -1 when it does not end within 20 s.
    int Wait() {
        DWORD code = 0;
        if (::WaitForSingleObject(process_.get(), 20000) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process_.get(), &code))
            return -1;
        return int(code);
    }

  private:
    KernelHandle process_;
    DWORD pid_ = 0;
};

class OneUpdateAtATime : public ::testing::Test {
  protected:
    OneUpdateAtATime() {
        MakeFolders(source());
        MakeFolders(install());
        WriteFileBytes(source() + "\\ProgramFiles.dt",
                       BuildArchive({{"%InstallDir%\\quenlar.exe", "MZ new"}}));
    }
    std::string source() const { return scratch_ / "source"; }
    std::string install() const { return scratch_ / "Квенлар"; }
    std::string log() const { return scratch_ / "apply.log"; }

    ProcessResult Apply() {
        return RunProgram(
            OwnFolder() + "\\dtool.exe",
            {"apply", "--source", source(), "--install-dir", install(), "--log", log()});
    }
    // dtool apply ends at once with its reason, writing nothing but its log's lines.
    void ExpectApplyRefused() {
        const ProcessResult r = Apply();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("dtool apply: another update is running"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "Обновление не завершено.\n");
        EXPECT_TRUE(ListFolder(install()).empty());
        const std::vector<std::string> lines = SplitLines(ReadFileBytes(log()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("\trefused\tanother update is running"), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("\tend\tnot started: another update is running\texit 1"),
                  std::string::npos)
            << lines[1];
        ::DeleteFileW(Widen(log()).c_str());
    }

    ScratchFolder scratch_;
};

TEST_F(OneUpdateAtATime, DtoolIsRefusedWhileSetupRunsAndAppliesOnceItHasEnded) {
    SetupProcess setup;
    ASSERT_TRUE(setup.started());
    const HWND form = WaitForWindow(setup.pid(), L"TFormMain");
    ASSERT_TRUE(form) << "the wizard's window did not appear";
    ExpectApplyRefused();

    ::PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(setup.Wait(), 0);
    const ProcessResult r = Apply();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFileBytes(install() + "\\quenlar.exe"), "MZ new");
}

// The name held here stands for a wizard of another session, or a dtool apply: Setup.exe says
// that another update is running, in a box, and ends without its window; dtool apply ends too.
TEST_F(OneUpdateAtATime, SetupAndDtoolEndWithoutWritingWhileAnotherHoldsTheName) {
    const UpdateLock other;
    ASSERT_EQ(other.state(), UpdateLock::State::Taken);
    ExpectApplyRefused();

    SetupProcess setup;
    ASSERT_TRUE(setup.started());
    const HWND box = WaitForWindow(setup.pid(), L"#32770");
    ASSERT_TRUE(box) << "no box";
    EXPECT_NE(BoxText(box).find("Другое обновление программы уже выполняется."), std::string::npos)
        << BoxText(box);
    EXPECT_TRUE(WindowsOf(setup.pid(), L"TFormMain").empty());
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(setup.Wait(), 1);
    EXPECT_TRUE(ListFolder(install()).empty());
}

}  // namespace
