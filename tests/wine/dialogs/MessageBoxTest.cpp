/*
 * Opens real message boxes, warnings and questions and examines them from a timer script that runs
 * within the box's own message loop. Each test starts its script first and then makes the blocking
 * call; the steps store what they see in local variables, which are compared after the call has
 * returned. Besides caption, text, icon and owner, the tests cover a quit request that arrives
 * around a box and keys held since before it opened.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Application.h"
#include "DialogDriver.h"
#include "MessageBoxes.h"
#include "QuestionDialog.h"
#include "WideText.h"

namespace {

// One call and what must be on screen for it. The first row passes an empty caption and a lone \r,
// and expects the caption "Ошибка" and \r\n; the warning row expects its & to be shown as it is.
struct BoxCase {
    const char* name;
    bool warning;
    std::string caption;  // for errors
    std::string message;
    std::string shownCaption;
    std::string shownText;
    LPCWSTR icon;
    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

const BoxCase kBoxes[] = {
    {"ErrorWithEmptyCaption", false, "", "Ошибка создания директории.\rУкажите другое имя.",
     "Ошибка", "Ошибка создания директории.\r\nУкажите другое имя.", IDI_HAND},
    {"ErrorWithItsOwnCaption", false, "Ошибка", "Не найден файл ProgramFiles.dt", "Ошибка",
     "Не найден файл ProgramFiles.dt", IDI_HAND},
    {"Warning", true, "", "Часть файлов пропущена & не обновлена", "Внимание",
     "Часть файлов пропущена & не обновлена", IDI_EXCLAMATION},
};

class Boxes : public ::testing::TestWithParam<BoxCase> {};

TEST_P(Boxes, ShowTheirCaptionTextAndIconOwnedByTheActiveWindow) {
    const BoxCase& c = GetParam();
    TestWindow owner(L"Owner");
    SetActiveWindow(owner.hwnd());
    std::vector<std::string> texts;
    HWND boxOwner = nullptr;
    bool ownerEnabled = true;
    HICON icon = nullptr;
    // The step holds references to the locals above, so the script is declared after them and is
    // destroyed first. It must exist before the box opens, because the call that shows the box
    // does not return until the box is closed.
    TimerScript script({[&] {
        HWND box = FindThreadWindow(c.shownCaption);
        if (!box)
            return false;
        for (HWND s : ChildWindows(box, L"Static")) {
            // The icon is a Static control too and is told from the text by its style.
            if ((GetWindowLongW(s, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                icon = reinterpret_cast<HICON>(SendMessageW(s, STM_GETICON, 0, 0));
            else
                texts.push_back(WindowText(s));
        }
        // Owner and enabled state have to be read while the box is open, before the posted Enter
        // is handled: the box handle dies with the box, and the owner is enabled again afterwards.
        boxOwner = GetWindow(box, GW_OWNER);
        ownerEnabled = IsWindowEnabled(owner.hwnd());
        PressKey(VK_RETURN);
        return true;
    }});
    if (c.warning)
        ShowWarning(c.message);
    else
        ShowError(c.caption, c.message);
    ASSERT_TRUE(script.finished()) << "no box captioned " << c.shownCaption;
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.shownText), texts.end());
    EXPECT_EQ(boxOwner, owner.hwnd());
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    // LoadIconW returns a shared handle for a system icon, so comparing handles is enough to
    // compare icons.
    EXPECT_EQ(icon, LoadIconW(nullptr, c.icon));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Boxes, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An error at the end of a run whose window was closed meanwhile must still be read: the box
// waits for the user, and the quit request reaches the program's loop afterwards, whether it
// came before the box or while it was open.
class BoxWhileQuitting : public ::testing::TestWithParam<bool> {};

TEST_P(BoxWhileQuitting, WaitsForTheUserAndKeepsTheQuitRequest) {
    const bool beforeTheBox = GetParam();
    if (beforeTheBox)
        PostQuitMessage(9);
    // Both waiting steps use this counter. A box found at once leaves it at 0, so the second step
    // waits 25 ticks; if no box is found the first step gives up at 21 and the second ends at 25,
    // with `open` still false.
    int ticks = 0;
    bool open = false;
    TimerScript script({[&] {
                            if (!FindThreadWindow("Ошибка"))
                                return ++ticks > 20;
                            if (!beforeTheBox)
                                PostQuitMessage(9);
                            return true;
                        },
                        [&] { return ++ticks > 24; },
                        [&] {
                            open = FindThreadWindow("Ошибка") != nullptr;
                            if (open)
                                PressKey(VK_RETURN);
                            return true;
                        }});
    ShowError("", "Не удалось записать файл.");
    EXPECT_TRUE(open) << "the box closed without the user";
    MSG msg;
    // Taking the quit message out checks that it survived the box and also keeps it from ending a
    // message loop in a later test.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, BoxWhileQuitting, ::testing::Values(true, false),
                         [](const auto& info) {
                             return std::string(info.param ? "QuitBefore" : "QuitWhileOpen");
                         });

// Enter held on "Начать" goes on repeating its key-down when an update fails at once: the box
// that explains the failure must wait for a press of the user's. So for every box, question
// and report, and every key that presses or closes one.
TEST(HeldKeys, AKeyHeldSinceBeforeABoxOpenedLeavesItOpenAndAFreshPressClosesIt) {
    struct Kind {
        const char* name;
        const char* title;
        std::function<void()> open;
    };
    const Kind kinds[] = {
        {"error box", "Ошибка", [] { ShowError("", "Ошибка чтения архива."); }},
        {"warning box", "Внимание", [] { ShowWarning("Часть файлов пропущена."); }},
        {"general error report", "Установка обновлений",
         [] { Application().ShowError("Out of memory"); }},
        {"question", kQuestionTitle, [] { AskUser("Прервать установку программы?", kOkCancel); }},
    };
    // Alt combinations arrive as WM_SYSKEYDOWN and WM_SYSKEYUP, hence the message pair per key.
    // `flags` adds the Alt bit: KF_ALTDOWN is 0x2000, which shifted by 16 gives bit 29, the same
    // bit PressAltF4 sets.
    struct Held {
        const char* name;
        UINT down, up, key;
        LPARAM flags;
    };
    const Held keys[] = {
        {"Enter", WM_KEYDOWN, WM_KEYUP, VK_RETURN, 0},
        {"Space", WM_KEYDOWN, WM_KEYUP, VK_SPACE, 0},
        {"Esc", WM_KEYDOWN, WM_KEYUP, VK_ESCAPE, 0},
        {"Alt+F4", WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F4, LPARAM(KF_ALTDOWN) << 16},
    };
    // The general error report is looked up by this title, so it must match that row of `kinds`.
    Application().SetTitle("Установка обновлений");
    TestWindow owner(L"Owner");
    for (const Kind& kind : kinds) {
        for (const Held& held : keys) {
            SCOPED_TRACE(std::string(kind.name) + ", " + held.name);
            SetActiveWindow(owner.hwnd());
            int ticks = 0;
            bool openAfterRepeats = false;
            TimerScript script({[&] {
                                    if (!FindThreadWindow(kind.title))
                                        return false;
                                    const HWND focus = GetFocus();
                                    // Bit 30 says the key was already down, which makes these
                                    // key-downs repeats. The key-up after them belongs to the same
                                    // old press; it matters for Space, since a button is pressed
                                    // when Space is released.
                                    for (int i = 0; i < 3; ++i)
                                        PostMessageW(focus, held.down, held.key,
                                                     1 | held.flags | (LPARAM{1} << 30));
                                    PostMessageW(focus, held.up, held.key,
                                                 1 | held.flags | (LPARAM{3} << 30));
                                    return true;
                                },
                                [&] { return ++ticks > 4; },
                                [&] {
                                    // Reached only if the box outlived the held key. Had it
                                    // closed, the blocking call would have returned, no loop would
                                    // deliver further ticks and `openAfterRepeats` would stay
                                    // false.
                                    openAfterRepeats = FindThreadWindow(kind.title) != nullptr;
                                    if (openAfterRepeats)
                                        PressKey(VK_RETURN);
                                    return true;
                                }});
            kind.open();
            EXPECT_TRUE(script.finished());
            EXPECT_FALSE(script.timedOut());
            EXPECT_TRUE(openAfterRepeats) << "closed by the held key";
            EXPECT_EQ(FindThreadWindow(kind.title), nullptr) << "a fresh Enter closes it";
        }
    }
    Application().SetTitle("");
}

}  // namespace
