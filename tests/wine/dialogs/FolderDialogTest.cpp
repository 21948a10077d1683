#include <gtest/gtest.h>

#include <thread>

#include "ComInit.h"
#include "DialogDriver.h"
#include "FolderDialog.h"
#include "WideText.h"

namespace {

constexpr const char* kCaptionLine = "Выберите директорию:";

// A folder with a Cyrillic name, removed at the end. Wine's browser does not always reach a
// start folder inside the user's profile, which it shows as a folder of its own.
class TempFolder {
  public:
    TempFolder() {
        path_ = L"C:\\Квенлар выбор " + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { RemoveDirectoryW(path_.c_str()); }
    std::string path() const { return Narrow(path_); }

  private:
    std::wstring path_;
};

HWND Browser() {
    // The browser's window is the one that shows the caption line.
    struct Find {
        HWND found = nullptr;
    } f;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM p) CALLBACK -> BOOL {
            if (!IsWindowVisible(w))
                return TRUE;
            for (HWND s : ChildWindows(w, L"Static"))
                if (WindowText(s) == kCaptionLine) {
                    reinterpret_cast<Find*>(p)->found = w;
                    return FALSE;
                }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

struct Seen {
    HWND owner = nullptr;
    bool appEnabled = true;
    UINT errorMode = 0;
};

// Waits for the browser, notes what it sees, lets the tree settle and presses `button`.
std::vector<TimerScript::Step> Answer(Seen& seen, HWND app, WORD button) {
    auto ticks = std::make_shared<int>(0);
    return {[&seen, app] {
                HWND browser = Browser();
                if (!browser)
                    return false;
                seen.owner = GetWindow(browser, GW_OWNER);
                seen.appEnabled = IsWindowEnabled(app);
                seen.errorMode = GetErrorMode();
                return true;
            },
            [ticks] { return ++*ticks > 8; },
            [button] {
                PostMessageW(Browser(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                return true;
            }};
}

class FolderBrowser : public ::testing::Test {
  protected:
    ComInit com;
    TestWindow app{L"App"};
    UINT modeBefore = SEM_NOOPENFILEERRORBOX;
    void SetUp() override { SetErrorMode(modeBefore); }
};

TEST_F(FolderBrowser, OpensOnAnExistingStartFolderAndReturnsIt) {
    TempFolder start;
    Seen seen;
    TimerScript script(Answer(seen, app.hwnd(), IDOK));
    std::string folder = start.path();
    EXPECT_TRUE(SelectFolder(kCaptionLine, "", folder, app.hwnd()));
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(folder, start.path());
    EXPECT_EQ(seen.owner, app.hwnd());
    EXPECT_FALSE(seen.appEnabled);
    EXPECT_EQ(seen.errorMode, UINT(SEM_FAILCRITICALERRORS));
    EXPECT_TRUE(IsWindowEnabled(app.hwnd()));
    EXPECT_EQ(GetErrorMode(), modeBefore);
}

TEST_F(FolderBrowser, ADriveRootComesBackWithItsBackslash) {
    Seen seen;
    TimerScript script(Answer(seen, app.hwnd(), IDOK));
    std::string folder = "C:\\";
    EXPECT_TRUE(SelectFolder(kCaptionLine, "", folder, app.hwnd()));
    EXPECT_EQ(folder, "C:\\");
}

// A window of another thread, as another program's would be: the browser's modal scope
// leaves it enabled, so the system may activate it when the browser closes.
class ForeignWindow {
  public:
    ForeignWindow() {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] {
            window_ = CreateWindowExW(0, L"STATIC", L"Foreign", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      400, 40, 300, 200, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
            threadId_ = GetCurrentThreadId();
            SetEvent(ready);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(window_);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~ForeignWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

  private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// Runs what the display reports a little later (focus changes) as it arrives.
void Settle() {
    for (int i = 0; i < 8; ++i) {
        Pump();
        Sleep(25);
    }
    Pump();
}

// The display may move the focus late (a new window of another thread): tries until `window`
// stays in front.
bool BringToFront(HWND window) {
    for (int i = 0; i < 20; ++i) {
        SetForegroundWindow(window);
        Settle();
        if (GetForegroundWindow() == window)
            return true;
    }
    return false;
}

// Notes whether the owner was enabled when a window it owns began to be destroyed: an owner
// still disabled then cannot take the activation, and the system hands it to another program.
class OwnerAtDestruction {
  public:
    explicit OwnerAtDestruction(HWND owner) {
        owner_ = owner;
        enabled_ = -1;
        hook_ = SetWindowsHookExW(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~OwnerAtDestruction() { UnhookWindowsHookEx(hook_); }
    OwnerAtDestruction(const OwnerAtDestruction&) = delete;
    OwnerAtDestruction& operator=(const OwnerAtDestruction&) = delete;
    // -1: no window of the owner was destroyed.
    int enabled() const { return enabled_; }

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_DESTROYWND && GetWindow(HWND(wParam), GW_OWNER) == owner_ &&
            enabled_ < 0)
            enabled_ = IsWindowEnabled(owner_) ? 1 : 0;
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline HWND owner_ = nullptr;
    static inline int enabled_ = -1;
    HHOOK hook_;
};

TEST_F(FolderBrowser, TheOwnerIsEnabledBeforeTheBrowserGoesAndActiveAfter) {
    for (const WORD button : {WORD(IDOK), WORD(IDCANCEL)}) {
        SCOPED_TRACE(button);
        ForeignWindow foreign;
        ASSERT_TRUE(BringToFront(app.hwnd()));
        Seen seen;
        TimerScript script(Answer(seen, app.hwnd(), button));
        std::string folder = "C:\\";
        {
            OwnerAtDestruction watch(app.hwnd());
            EXPECT_EQ(SelectFolder(kCaptionLine, "", folder, app.hwnd()), button == IDOK);
            EXPECT_EQ(watch.enabled(), 1);
        }
        EXPECT_TRUE(script.finished());
        EXPECT_FALSE(seen.appEnabled);
        // Wine gives the activation back by itself; Windows does only to an enabled owner.
        Settle();
        EXPECT_EQ(GetForegroundWindow(), app.hwnd());
        EXPECT_EQ(GetActiveWindow(), app.hwnd());
    }
}

struct CancelCase {
    const char* name;
    bool startExists;
    friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

class FolderBrowserCancel : public FolderBrowser,
                            public ::testing::WithParamInterface<CancelCase> {};

TEST_P(FolderBrowserCancel, ReturnsFalseAndEmptiesOnlyAFolderThatDoesNotExist) {
    TempFolder existing;
    const std::string start =
        GetParam().startExists ? existing.path() : existing.path() + "\\нет такой";
    Seen seen;
    TimerScript script(Answer(seen, app.hwnd(), IDCANCEL));
    std::string folder = start;
    EXPECT_FALSE(SelectFolder(kCaptionLine, "", folder, app.hwnd()));
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(folder, GetParam().startExists ? start : "");
    EXPECT_TRUE(IsWindowEnabled(app.hwnd()));
    EXPECT_EQ(GetErrorMode(), modeBefore);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, FolderBrowserCancel,
                         ::testing::Values(CancelCase{"ExistingStart", true},
                                           CancelCase{"MissingStart", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
