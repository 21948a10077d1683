#include <gtest/gtest.h>

#include "DialogDriver.h"
#include "MessageBoxes.h"
#include "WideText.h"

namespace {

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
    TimerScript script({[&] {
        HWND box = FindThreadWindow(c.shownCaption);
        if (!box)
            return false;
        for (HWND s : ChildWindows(box, L"Static")) {
            if ((GetWindowLongW(s, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
                icon = reinterpret_cast<HICON>(SendMessageW(s, STM_GETICON, 0, 0));
            else
                texts.push_back(WindowText(s));
        }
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
    EXPECT_EQ(icon, LoadIconW(nullptr, c.icon));
}

INSTANTIATE_TEST_SUITE_P(Dialogs, Boxes, ::testing::ValuesIn(kBoxes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// An error at the end of a run whose window was closed meanwhile must still be read: the box
// waits for the user, and the quit request reaches the program's loop afterwards.
TEST(BoxWhileQuitting, WaitsForTheUserAndKeepsTheQuitRequest) {
    PostQuitMessage(9);
    int ticks = 0;
    bool open = false;
    TimerScript script({[&] { return FindThreadWindow("Ошибка") != nullptr || ++ticks > 20; },
                        [&] {
                            open = FindThreadWindow("Ошибка") != nullptr;
                            if (open)
                                PressKey(VK_RETURN);
                            return true;
                        }});
    ShowError("", "Не удалось записать файл.");
    EXPECT_TRUE(open) << "the box closed without the user";
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
}

}  // namespace
