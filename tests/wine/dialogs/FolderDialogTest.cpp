#include <gtest/gtest.h>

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
