// The window as the user meets it: pages, focus, keyboard and scaling.

#include <string>
#include <vector>

#include "ArchiveBuilder.h"
#include "WizardFixture.h"

namespace {

// GetWindowRect answers in screen coordinates. MapWindowPoints takes the rectangle as two points
// and moves both corners into the parent's client area, which is what the placement table is
// written in.
RECT RectInParent(HWND window) {
    RECT r;
    ::GetWindowRect(window, &r);
    ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Checks the wizard through its real windows: keys and mouse messages go in, and page index,
// visible page window and focus are read back. No update runs here except in the last test.
class Pages : public WizardTest {
  protected:
    // The last control in a page's table has a window whose parent is the page container.
    // IsWindowVisible also looks at the ancestors, so no page counts as shown while the form
    // itself is hidden.
    bool PageShown(int page) {
        return ::IsWindowVisible(::GetParent(Hwnd(PageTable(page).back().control))) != FALSE;
    }
    void ExpectPage(int page, Ctl focus) {
        EXPECT_EQ(form->PageIndex(), page);
        // Goes through all pages, not just the expected one, so a page left visible under the new
        // one is noticed.
        for (int i = 0; i < kPageCount; ++i) EXPECT_EQ(PageShown(i), i == page) << "page " << i;
        EXPECT_EQ(Focus(), Hwnd(focus));
    }
};

TEST_F(Pages, OpensOnTheWelcomePageWithTheFocusOnNext) {
    Start();
    ExpectPage(kPageWellcome, Ctl::BNextWellcome);
    EXPECT_EQ(Text(form->Handle()), "Установка обновлений");
    EXPECT_EQ(closeRequests, 0);
}

TEST_F(Pages, EnterWalksToSettingsWithTheWholeFolderSelected) {
    Start();
    Key(VK_RETURN);
    ExpectPage(kPageSettings, Ctl::EInstallPath);
    const std::string text = Text(Hwnd(Ctl::EInstallPath));
    EXPECT_EQ(text, "C:\\Program Files\\Polvane\\Quenlar");
    // The start values cannot pass for a whole selection, so the checks depend on what EM_GETSEL
    // writes.
    DWORD from = 1, to = 0;
    ::SendMessageW(Hwnd(Ctl::EInstallPath), EM_GETSEL, WPARAM(&from), LPARAM(&to));
    EXPECT_EQ(from, 0u);
    // The edit control counts UTF-16 units, so the length is taken from the widened text; for this
    // folder the selection runs from 0 to 32.
    EXPECT_EQ(to, DWORD(Widen(text).size()));
}

TEST_F(Pages, TheFieldIsSelectedWholeWhenEnteredByKeyButNotByAClick) {
    Start();
    Key(VK_RETURN);
    const HWND edit = Hwnd(Ctl::EInstallPath);
    const auto selection = [edit] {
        DWORD from = 0, to = 0;
        ::SendMessageW(edit, EM_GETSEL, WPARAM(&from), LPARAM(&to));
        return std::make_pair(from, to);
    };
    // Measured once, before the caret is moved. Setting the selection to 3, 3 on the next line
    // collapses it, so a whole selection after the Tab ring can come just from entering the field
    // again.
    const auto whole = std::make_pair(DWORD(0), DWORD(::GetWindowTextLengthW(edit)));
    ::SendMessageW(edit, EM_SETSEL, 3, 3);
    Key(VK_TAB);  // to "Начать", then around the ring back into the field
    Key(VK_TAB);
    Key(VK_TAB);
    Key(VK_TAB);
    ASSERT_EQ(Focus(), edit);
    EXPECT_EQ(selection(), whole);

    ::SendMessageW(edit, EM_SETSEL, 3, 3);
    ::SetFocus(Hwnd(Ctl::BNextSett));
    BYTE state[256] = {};
    ::GetKeyboardState(state);
    // The high bit, 0x80, means that the key is down. The state must be in place before SetFocus,
    // because the field gets the focus inside that call, and it is cleared right after so that
    // later input finds no button held.
    state[VK_LBUTTON] = 0x80;  // the focus arrives with the mouse button held: a click
    ::SetKeyboardState(state);
    ::SetFocus(edit);
    state[VK_LBUTTON] = 0;
    ::SetKeyboardState(state);
    // The caret stays where it was put: selecting the whole text on a click would take away the
    // place the user clicked at.
    EXPECT_EQ(selection(), std::make_pair(DWORD(3), DWORD(3)));
}

TEST_F(Pages, TheFieldKeepsItsSelectionWhenTheWindowIsActivatedAgain) {
    Start();
    Key(VK_RETURN);
    const HWND edit = Hwnd(Ctl::EInstallPath);
    ::SendMessageW(edit, EM_SETSEL, 3, 5);
    // Another window takes the activation (a box, the browser, Alt+Tab), then gives it back.
    const HWND other =
        ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr,
                          nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetActiveWindow(other);
    Pump();
    // Makes sure that the activation really left the form; otherwise giving it back would test
    // nothing.
    ASSERT_EQ(::GetActiveWindow(), other);
    ::SetActiveWindow(form->Handle());
    Pump();
    ::DestroyWindow(other);
    ASSERT_EQ(Focus(), edit);
    DWORD from = 0, to = 0;
    ::SendMessageW(edit, EM_GETSEL, WPARAM(&from), LPARAM(&to));
    // Getting the focus back through activation is not entering the field: the three-to-five
    // selection stays instead of growing to the whole text.
    EXPECT_EQ(std::make_pair(from, to), std::make_pair(DWORD(3), DWORD(5)));
}

TEST_F(Pages, BackKeepsTheTypedFolder) {
    Start();
    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"D:\\Typed");
    ::SendMessageW(Hwnd(Ctl::BPrevSett), BM_CLICK, 0, 0);
    Pump();
    ExpectPage(kPageWellcome, Ctl::BNextWellcome);
    // Going forward a second time must not put the proposed folder back over the typed one.
    Key(VK_RETURN);
    EXPECT_EQ(Text(Hwnd(Ctl::EInstallPath)), "D:\\Typed");
}

// Each list ends one step past a full ring, so the wrap from the last control to the first is
// walked as well.
struct TabCase {
    const char* title;
    bool toSettings;
    std::vector<Ctl> forward;  // focus after each Tab, starting from the page's first focus
};

TEST_F(Pages, TabAndShiftTabCycleWithinTheShownPageInTabOrder) {
    const TabCase cases[] = {
        {"welcome", false, {Ctl::BCancelWellcome, Ctl::BNextWellcome, Ctl::BCancelWellcome}},
        {"settings",
         true,
         {Ctl::BNextSett, Ctl::BCancelSett, Ctl::BPrevSett, Ctl::EInstallPath, Ctl::BNextSett}},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.title);
        Create();
        Start();
        if (c.toSettings)
            Key(VK_RETURN);
        const HWND start = Focus();
        for (Ctl expected : c.forward) {
            Key(VK_TAB);
            EXPECT_EQ(Focus(), Hwnd(expected));
        }
        // Backwards retraces the same ring.
        for (auto it = c.forward.rbegin() + 1; it != c.forward.rend(); ++it) {
            Key(VK_TAB, /*shift=*/true);
            EXPECT_EQ(Focus(), Hwnd(*it));
        }
        Key(VK_TAB, true);
        EXPECT_EQ(Focus(), start);
        form.reset();
    }
}

TEST_F(Pages, EnterPressesTheFocusedButtonRatherThanTheDefault) {
    Start();
    Key(VK_TAB);  // to "Отмена"
    ASSERT_EQ(Focus(), Hwnd(Ctl::BCancelWellcome));
    Key(VK_RETURN);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(form->PageIndex(), kPageWellcome);

    // A new form, since the first half has used up the old one by closing. On the settings page
    // the default is the start button, yet Enter on the focused back button has to go back.
    Create();
    Start();
    Key(VK_RETURN);
    Key(VK_TAB, true);  // from the field back to "Назад"
    ASSERT_EQ(Focus(), Hwnd(Ctl::BPrevSett));
    Key(VK_RETURN);
    ExpectPage(kPageWellcome, Ctl::BNextWellcome);
}

TEST_F(Pages, SpacePressesTheFocusedButton) {
    Start();
    Key(VK_SPACE);
    ExpectPage(kPageSettings, Ctl::EInstallPath);
}

TEST_F(Pages, EscDoesNothingAndAltF4CancelsOnEveryPageBeforeTheRun) {
    for (int page : {kPageWellcome, kPageSettings}) {
        SCOPED_TRACE(page);
        Create();
        Start();
        if (page == kPageSettings)
            Key(VK_RETURN);
        const HWND focus = Focus();
        Key(VK_ESCAPE);
        EXPECT_EQ(form->PageIndex(), page);
        EXPECT_EQ(Focus(), focus);
        EXPECT_EQ(closeRequests, 0);
        // The same key combination that asks during a run closes at once here, because there is
        // nothing to abort.
        Key(VK_F4, false, /*alt=*/true);
        EXPECT_EQ(closeRequests, 1);
        EXPECT_TRUE(dialogs.calls.empty()) << "no question before a run";
        form.reset();
        // The counter belongs to the fixture, not to the form, so it is set back for the next
        // page; the check for zero after Esc relies on it.
        closeRequests = 0;
    }
}

TEST_F(Pages, TheCloseBoxClosesWithoutAQuestion) {
    Start();
    ::SendMessageW(form->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(dialogs.calls.empty());
}

TEST_F(Pages, BrowseCreatesTheTypedFolderAndNeverTakesTheFocus) {
    Start();
    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\New\\Sub");
    // The browse button is addressed through the page: its own position gives the point, and the
    // mouse messages go to the page window. That is why a click on it can leave the focus in the
    // field.
    const TControl& speed = form->Control(Ctl::BBrowsePath);
    const HWND page = ::GetParent(Hwnd(Ctl::EInstallPath));
    const LPARAM at = MAKELPARAM(speed.Left() + 5, speed.Top() + 5);

    // Cancelled: the folder exists all the same and the field keeps the typed text.
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(page, WM_LBUTTONUP, 0, at);
    Pump();
    // The typed folder is made before the folder dialog is answered, so cancelling does not undo
    // it.
    EXPECT_TRUE(memory.Exists("C:\\New\\Sub"));
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0], (ScriptedDialogs::Call{"folder", "Выберите директорию:", "", 0}));
    EXPECT_EQ(Text(Hwnd(Ctl::EInstallPath)), "C:\\New\\Sub");
    EXPECT_EQ(Focus(), Hwnd(Ctl::EInstallPath));

    // Chosen: the field takes the folder.
    dialogs.folders = {std::string("D:\\")};
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(page, WM_LBUTTONUP, 0, at);
    Pump();
    EXPECT_EQ(Text(Hwnd(Ctl::EInstallPath)), "D:\\");

    // A press released outside the button is no click.
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(page, WM_LBUTTONUP, 0, MAKELPARAM(speed.Left() - 20, speed.Top() + 5));
    Pump();
    // Still the two calls of the clicks before: the release 20 pixels left of the button ends the
    // press without opening the dialog.
    EXPECT_EQ(dialogs.calls.size(), 2u);

    // A quick second click arrives as a double click: a click all the same.
    ::SendMessageW(page, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(page, WM_LBUTTONUP, 0, at);
    ::SendMessageW(page, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::SendMessageW(page, WM_LBUTTONUP, 0, at);
    Pump();
    // Two calls more than before. Windows sends WM_LBUTTONDBLCLK in place of the second
    // button-down, so a page that handled just WM_LBUTTONDOWN would lose the second click and stop
    // at three.
    EXPECT_EQ(dialogs.calls.size(), 4u);
}

struct Placement {
    Ctl control;
    RECT at96;  // left, top, right, bottom in the page
};

TEST_F(Pages, ClientAreaAndWindowedControlsScaleWithTheDensity) {
    const Placement placements[] = {
        {Ctl::BNextWellcome, {196, 168, 271, 193}},   {Ctl::BCancelWellcome, {280, 168, 355, 193}},
        {Ctl::EInstallPath, {40, 74, 341, 95}},       {Ctl::BPrevSett, {112, 168, 187, 193}},
        {Ctl::BNextSett, {196, 168, 271, 193}},       {Ctl::BCancelSett, {280, 168, 355, 193}},
        {Ctl::BCancelProgress, {280, 168, 355, 193}}, {Ctl::BCancelFinish, {280, 168, 355, 193}},
    };
    // At 144 dpi lengths grow by half and MulDiv rounds to the nearest: the client width 384
    // becomes 576, the height 283 becomes 425 (from 424.5).
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        Create("C:\\Updates\\Setup.exe", dpi);
        RECT client;
        ::GetClientRect(form->Handle(), &client);
        EXPECT_EQ(client.right, MulDiv(384, dpi, 96));
        EXPECT_EQ(client.bottom, MulDiv(283, dpi, 96));
        for (const Placement& p : placements) {
            const RECT r = RectInParent(Hwnd(p.control));
            EXPECT_EQ(r.left, MulDiv(p.at96.left, dpi, 96));
            EXPECT_EQ(r.top, MulDiv(p.at96.top, dpi, 96));
            // The size is scaled by itself, not taken as the difference of two scaled edges: a
            // button 75 wide becomes 113 at 144 dpi, from 112.5.
            EXPECT_EQ(r.right - r.left, MulDiv(p.at96.right - p.at96.left, dpi, 96));
            EXPECT_EQ(r.bottom - r.top, MulDiv(p.at96.bottom - p.at96.top, dpi, 96));
        }
        // The page container sits under the header.
        const RECT page = RectInParent(::GetParent(Hwnd(Ctl::BNextWellcome)));
        EXPECT_EQ(page.bottom - page.top, MulDiv(202, dpi, 96));
        form.reset();
    }
}

TEST_F(Pages, LabelsFitTheirTextAndKeepTheirPlaces) {
    struct LabelPlace {
        Ctl control;
        int left, top;
        bool fitsText;  // else it keeps the width of 333
    };
    const LabelPlace labels[] = {
        {Ctl::Label10, 28, 28, true},       {Ctl::Label9, 28, 56, true},
        {Ctl::Label1, 28, 84, true},        {Ctl::Label3, 28, 56, true},
        {Ctl::Label6, 28, 28, true},        {Ctl::LabelFileName, 28, 56, false},
        {Ctl::LabelFinishOk, 28, 28, true}, {Ctl::LabelFinishBad, 28, 28, true},
    };
    Create();
    for (const LabelPlace& l : labels) {
        const auto& label = static_cast<const TLabel&>(form->Control(l.control));
        SCOPED_TRACE(label.Caption());
        EXPECT_EQ(label.Left(), l.left);
        EXPECT_EQ(label.Top(), l.top);
        EXPECT_EQ(label.Height(), 13);
        // Tahoma's widths differ between systems (Wine's clone is not Windows' face), so the
        // width is checked against the text as this system measures it.
        const HDC dc = ::GetDC(nullptr);
        // The label's own font must be selected before measuring, or the default font of the
        // screen context would be measured. The old object goes back before the context is
        // released.
        const HGDIOBJ old = ::SelectObject(dc, label.Font().Handle());
        SIZE size{};
        const std::wstring wide = Widen(label.Caption());
        ::GetTextExtentPoint32W(dc, wide.c_str(), int(wide.size()), &size);
        ::SelectObject(dc, old);
        ::ReleaseDC(nullptr, dc);
        // A fitting label is exactly as wide as its text. LabelFileName is the exception in the
        // table: it keeps 333.
        EXPECT_EQ(label.Width(), l.fitsText ? size.cx : 333);
    }
    EXPECT_TRUE(form->Control(Ctl::Label10).Font().Desc().Bold);
    EXPECT_FALSE(form->Control(Ctl::Label9).Font().Desc().Bold);
    EXPECT_TRUE(form->Control(Ctl::LabelPrompt).Font().Desc().Bold);
    EXPECT_EQ(form->Control(Ctl::LabelPrompt).Font().Desc().Height, -21);
    EXPECT_EQ(form->Control(Ctl::LumLabel1).Font().Desc().Height, -16);
    EXPECT_FALSE(form->Control(Ctl::ProgressBar).Visible());
}

// Screen readers read the labels themselves; a page window that repeated them in its title
// would be read twice by a client that names windows by their titles.
TEST_F(Pages, NoPageWindowRepeatsItsLabelsInItsTitle) {
    memory.AddFile("C:\\Updates\\ProgramFiles.dt",
                   BuildArchive({{"%InstallDir%\\one.txt", "1"}, {"%InstallDir%\\two.txt", "2"}}));
    memory.AddFile("C:\\Q\\quenlar.exe", "MZ");
    std::vector<std::string> titles;
    // Collects the title of whatever page container is visible at the moment, so two visible pages
    // would give one title too many and the final count would show it.
    const auto shownPageTitle = [&] {
        for (int page = 0; page < kPageCount; ++page) {
            const HWND window = ::GetParent(Hwnd(PageTable(page).back().control));
            if (::IsWindowVisible(window))
                titles.push_back(Text(window));
        }
    };
    // Runs inside the update, once for each of the two files. Pump lets waiting messages through
    // first, so the title is read after the window has caught up with the run.
    sys.onCreate = [&](const std::string&) {
        Pump();
        shownPageTitle();
    };
    Start();
    shownPageTitle();
    Key(VK_RETURN);
    shownPageTitle();
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    Key(VK_RETURN);
    shownPageTitle();
    // If the run had not got this far, the last title collected would belong to another page than
    // finish.
    ASSERT_EQ(form->PageIndex(), kPageFinish);
    EXPECT_EQ(titles, std::vector<std::string>(5, "")) << "welcome, settings, two files, finish";
}

}  // namespace
