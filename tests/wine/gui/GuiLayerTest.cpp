// The thin GUI layer: the general error report, exceptions kept out of user32, the message
// loops, the container painting and feeding its windowless controls, message forwarding,
// colours, fonts at other densities, centring, shortcuts, and the handle owners.

#include "Application.h"
#include "Centering.h"
#include "Dpi.h"
#include "GraphicControl.h"
#include "Label.h"
#include "ModalScope.h"
#include "Offscreen.h"
#include "ShortCut.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The sink captures this, so the destructor has to unset it before texts goes away. Declare the
// recorder before any window, so that it is destroyed last and still hears errors raised while the
// windows are torn down.
struct ErrorRecorder {
    std::vector<std::string> texts;
    ErrorRecorder() {
        Application().SetErrorSink([this](const std::string& text) { texts.push_back(text); });
    }
    ~ErrorRecorder() { Application().SetErrorSink({}); }
};

// Fills a rectangle larger than itself: the container must clip it to its bounds.
class Spill : public TGraphicControl {
  public:
    TColor color = clRed;
    std::vector<std::string> mouse;

    void MouseDown(int x, int y) override { Note("down", x, y); }
    void MouseUp(int x, int y) override { Note("up", x, y); }

  protected:
    void Paint(Canvas& canvas) override { canvas.FillRect({-50, -50, 500, 500}, color); }

  private:
    // Entries read like "down 10,10", so a test can compare the whole history, order included,
    // with a list of strings.
    void Note(const char* what, int x, int y) {
        mouse.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    }
};

// A control with a window of its own whose every paint fails. nonStandard switches from a
// std::exception, which carries a message, to a thrown int, which has none to report.
class Throwing : public TCustomControl {
  public:
    bool nonStandard = false;

  protected:
    void Paint(Canvas&) override {
        if (nonStandard)
            throw 42;
        throw std::runtime_error("Invalid data type for 'InstallLocation'");
    }
};

// Notes the WM_COMMAND messages that reach it.
class Form : public TestWindow {
  public:
    using TestWindow::TestWindow;
    std::vector<WPARAM> commands;

  protected:
    // WM_COMMAND stops here with 0, so what lands in commands is what the child windows passed up;
    // all other messages keep the usual handling.
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND) {
            commands.push_back(wParam);
            return 0;
        }
        return TestWindow::WndProc(message, wParam, lParam);
    }
};

// Adds no message handling, so any forwarding seen through it is TContainer's own.
class Page : public TContainer {
  public:
    Page(int left, int top, int width, int height) {
        SetBounds(left, top, width, height);
        SetColor(clWhite);
    }
};

}  // namespace

// The last character is compared by code with '.', 0x2E: '/' is 0x2F and gets a full stop, while
// '-' at 0x2D, like the quotes, '!', ')' and the blank, does not. That is why "Why?" turns into
// "Why?.", and the empty text stays empty.
TEST(ErrorReport, FullStopOnlyAfterACharacterAboveTheFullStop) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Invalid data type for 'InstallLocation'", "Invalid data type for 'InstallLocation'"},
        {"Cannot open file", "Cannot open file."},
        {"Error 5", "Error 5."},
        {"Why?", "Why?."},
        {"Ошибка записи", "Ошибка записи."},  // every non-ASCII character ends above '.'
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(none)", "(none)"},
        {"trailing blank ", "trailing blank "},
        {"a \"quote\"", "a \"quote\""},
        {"dash-", "dash-"},
        {"C:\\path/", "C:\\path/."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorReportText(c.message), c.shown) << c.message;
}

TEST(ErrorReport, ExceptionInAWindowProcedureIsReportedAndTheWindowLivesOn) {
    ErrorRecorder errors;
    TestWindow window(200, 100);
    Throwing control;
    control.SetParent(&window);
    control.SetBounds(10, 10, 50, 20);
    window.Show();
    // Only the first report is checked, since showing the window may paint the control more than
    // once.
    ASSERT_FALSE(errors.texts.empty());
    EXPECT_EQ(errors.texts.front(), "Invalid data type for 'InstallLocation'");

    // Reports from showing the window are dropped, so the count below belongs to the one Repaint.
    errors.texts.clear();
    control.nonStandard = true;
    control.Repaint();
    ASSERT_EQ(errors.texts.size(), 1u);  // painted once: a failed paint still validates
    EXPECT_EQ(errors.texts.front(), "Unknown error.");
    EXPECT_TRUE(::IsWindow(control.Handle()));
}

TEST(MessageLoop, ProcessMessagesRunsWhatWaitsAndKeepsTheQuitForTheMainLoop) {
    // Without a hold the quit is left for the main loop at once; a command's hold keeps it out
    // of the queue, where it would close every box opened before the command returns, and
    // posts it again when the command is over.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        TestWindow window(100, 50);
        window.Show();
        int seen = 0;
        // The filter holds a reference to seen, a local of this pass, so it must be removed before
        // the pass ends. It stays on through Run, in case a WM_APP is still waiting then.
        Application().SetMessageFilter([&](MSG& msg) {
            if (msg.message != WM_APP)
                return false;
            ++seen;
            return true;  // handled here: never dispatched
        });
        MSG msg;
        {
            // The optional makes the hold last exactly to the end of this block in the held pass,
            // and leaves it out altogether in the other.
            std::optional<QuitHold> hold;
            if (held)
                hold.emplace();
            ::PostMessageW(window.Handle(), WM_APP, 0, 0);
            ::PostQuitMessage(7);
            ::PostMessageW(window.Handle(), WM_APP, 0, 0);
            EXPECT_TRUE(Application().ProcessMessages());
            // At least one, not two: the test leaves open whether the second post runs before the
            // quit is met.
            EXPECT_GE(seen, 1);
            // PM_NOREMOVE only looks: taking the quit out here would leave Run below without its
            // end.
            EXPECT_EQ(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != 0, !held);
        }
        EXPECT_EQ(Application().Run(), 7);  // the main loop ends on it either way
        Application().SetMessageFilter({});
        // Also shows that Run used up the quit, so nothing leaks into the next pass or test.
        EXPECT_FALSE(Application().ProcessMessages()) << "nothing waited";
    }
}

TEST(Container, PaintsWindowlessControlsClippedToTheirBounds) {
    TestWindow window(200, 100, clWhite);
    Spill spill;
    spill.SetParent(&window);
    spill.SetBounds(20, 30, 40, 10);
    window.Show();
    Offscreen shown(200, 100);
    shown.CopyFromWindow(window.Handle(), 0, 0);
    // The bounds cover x 20 to 59 and y 30 to 39, right and bottom edges excluded. Two opposite
    // corners must be red, and the neighbours just outside each side must be white.
    EXPECT_EQ(shown.Pixel(20, 30), Rgb(255, 0, 0));
    EXPECT_EQ(shown.Pixel(59, 39), Rgb(255, 0, 0));
    for (const POINT p : {POINT{19, 30}, POINT{60, 30}, POINT{20, 29}, POINT{20, 40}})
        EXPECT_EQ(shown.Pixel(p.x, p.y), Rgb(255, 255, 255)) << p.x << "," << p.y;

    spill.SetBounds(100, 60, 40, 10);  // the old place shows the background again
    // Moving only leaves repaints pending; they have to run before the window is copied.
    Settle();
    shown.CopyFromWindow(window.Handle(), 0, 0);
    EXPECT_EQ(shown.Pixel(20, 30), Rgb(255, 255, 255));
    EXPECT_EQ(shown.Pixel(100, 60), Rgb(255, 0, 0));

    spill.SetVisible(false);
    Settle();
    shown.CopyFromWindow(window.Handle(), 0, 0);
    EXPECT_EQ(shown.Pixel(100, 60), Rgb(255, 255, 255));
}

TEST(Container, AskingForAControlsWindowFirstMakesTheContainersAndOnlyOneOfItsOwn) {
    TestWindow window(200, 100);
    Throwing first, second;  // never painted: the container stays hidden
    first.SetParent(&window);
    second.SetParent(&window);
    // Asking the second control, not the first, shows that making the container also makes the
    // windows of controls nobody asked for.
    second.HandleNeeded();
    ASSERT_TRUE(window.HandleAllocated());
    int children = 0;
    for (HWND child = ::GetWindow(window.Handle(), GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT))
        ++children;
    // One each: 3 would mean that second got another window after the container had already made
    // it one, and 1 that first was left out.
    EXPECT_EQ(children, 2);
    EXPECT_EQ(::GetParent(second.Handle()), window.Handle());
}

TEST(Container, MouseGoesToTheTopmostWindowlessControlInItsCoordinates) {
    TestWindow window(200, 100);
    Spill below, above;
    below.SetParent(&window);
    below.SetBounds(10, 10, 100, 50);
    above.SetParent(&window);
    above.SetBounds(50, 20, 100, 50);
    window.Show();
    // The release comes 200 pixels to the right of the press, outside the control and the window,
    // and must still reach the control that took the press.
    const auto click = [&](int x, int y) {
        ::SendMessageW(window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        ::SendMessageW(window.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x + 200, y));
    };
    // With above at 50,20 the press at 60,30 arrives as 10,10, and the release at 260,30 as
    // 210,10.
    click(60, 30);  // both lie here: the later one is on top
    click(20, 15);
    // above ends at x 150 and y 70, so this point belongs to neither control, and neither list may
    // grow.
    click(190, 95);  // nothing here
    EXPECT_EQ(above.mouse, (std::vector<std::string>{"down 10,10", "up 210,10"}));
    EXPECT_EQ(below.mouse, (std::vector<std::string>{"down 10,5", "up 210,5"}));
}

TEST(Container, PagesPassButtonClicksUpToTheForm) {
    Form form(300, 200);
    Page page(0, 50, 300, 150);
    page.SetParent(&form);
    form.Show();
    // A plain system button sends its click to its parent, the page, and not to the form. Its id,
    // 101, travels in the menu argument.
    HWND button = ::CreateWindowExW(0, L"BUTTON", L"Далее", WS_CHILD | WS_VISIBLE, 10, 10, 75, 25,
                                    page.Handle(), reinterpret_cast<HMENU>(101), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    ::SendMessageW(button, BM_CLICK, 0, 0);
    ::DestroyWindow(button);
    // BM_CLICK is sent, not posted, so the command has arrived by now; exactly one means that it
    // was passed up without being doubled.
    ASSERT_EQ(form.commands.size(), 1u);
    EXPECT_EQ(LOWORD(form.commands[0]), 101);
    EXPECT_EQ(HIWORD(form.commands[0]), BN_CLICKED);
}

TEST(Container, ControlsFollowTheContainersFontAndColourUntilGivenTheirOwn) {
    TestWindow window(100, 50, clWhite);
    TLabel follows, own;
    follows.SetParent(&window);
    // Colour and font are set before the parent, so joining a container must not overwrite them.
    // Even a default TFontDesc counts as the control's own font once it is set.
    own.SetColor(clRed);
    own.SetFont(TFontDesc{});
    own.SetParent(&window);
    EXPECT_EQ(follows.Color(), clWhite);
    EXPECT_EQ(own.Color(), clRed);
    TFontDesc bold;
    bold.Bold = true;
    window.SetFont(bold);
    EXPECT_TRUE(follows.Font().Desc().Bold);
    EXPECT_FALSE(own.Font().Desc().Bold);
    window.SetColor(clBlack);
    EXPECT_EQ(follows.Color(), clBlack);
    EXPECT_EQ(own.Color(), clRed);
}

// Plain colours keep red in the lowest byte: 0x00FF8080 is red 0x80, green 0x80, blue 0xFF. System
// colours are compared with what GetSysColor gives now, so the test holds under any colour scheme.
TEST(Colours, SystemColoursResolveWhenDrawn) {
    const struct {
        TColor color;
        COLORREF rgb;
    } cases[] = {
        {clBlack, RGB(0, 0, 0)},
        {clWhite, RGB(255, 255, 255)},
        {clBlue, RGB(0, 0, 255)},
        {clRed, RGB(255, 0, 0)},
        {0x00FF8080, RGB(0x80, 0x80, 0xFF)},
        {clBtnFace, ::GetSysColor(COLOR_BTNFACE)},
        {clBtnShadow, ::GetSysColor(COLOR_BTNSHADOW)},
        {clBtnHighlight, ::GetSysColor(COLOR_BTNHIGHLIGHT)},
        {clGrayText, ::GetSysColor(COLOR_GRAYTEXT)},
        {clWindowText, ::GetSysColor(COLOR_WINDOWTEXT)},
    };
    for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << std::hex << c.color;
    // The top byte 0xFF marks a system colour and the low byte is its GetSysColor index:
    // COLOR_BTNFACE is 15, hence 0x0F.
    EXPECT_EQ(uint32_t(clBtnFace), 0xFF00000Fu);
    EXPECT_EQ(uint32_t(clBtnShadow), 0xFF000010u);
    EXPECT_EQ(uint32_t(clGrayText), 0xFF000011u);
    EXPECT_EQ(uint32_t(clBtnHighlight), 0xFF000014u);
}

TEST(Dpi, PositionsAndFontsScaleFrom96) {
    // The value times dpi / 96, rounded to the nearest, halves away from zero: 384 * 144 / 96 is
    // 576.
    EXPECT_EQ(ScaleFrom96(384, 96), 384);
    EXPECT_EQ(ScaleFrom96(384, 144), 576);
    EXPECT_EQ(ScaleFrom96(75, 120), 94);    // 93.75
    EXPECT_EQ(ScaleFrom96(-11, 144), -17);  // 16.5 away from zero

    TLabel label;
    // Without this the label could size itself to its text, and the bounds would not show the
    // scaling alone.
    label.SetAutoSize(false);
    label.SetBounds(28, 56, 333, 13);
    label.ScaleFrom96(144);
    EXPECT_EQ(label.Left(), 42);
    EXPECT_EQ(label.Top(), 84);
    EXPECT_EQ(label.Width(), 500);  // 499.5
    EXPECT_EQ(label.Height(), 20);  // 19.5
    EXPECT_EQ(label.Font().Dpi(), 144);

    for (const int dpi : {96, 144}) {
        TFontDesc desc;
        GdiFont font = CreateFontFor(desc, dpi);
        Offscreen probe(1, 1);
        // Declared after the font and the bitmap, so it deselects the font before either of them
        // is freed.
        SelectedObject select(probe.dc(), font.get());
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(probe.dc(), &metrics);
        // Cell height less internal leading is the character height the font was asked for: 11 at
        // 96 dpi, and 16.5 rounded to 17 at 144.
        EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading, dpi == 96 ? 11 : 17) << dpi;
    }
}

// Each axis is half of what is left over, but at least 0: (1024 - 390) / 2 = 317 and (768 - 312) /
// 2 = 228. A frame 1200 wide in 1024 starts at 0, so its left edge stays in view.
TEST(Centering, FrameSitsInTheMiddleAndNeverStartsBeforeTheArea) {
    const struct {
        SIZE frame, area;
        POINT origin;
    } cases[] = {
        {{390, 312}, {1024, 768}, {317, 228}},
        {{100, 50}, {103, 53}, {1, 1}},  // an odd pixel left over goes right and below
        {{100, 50}, {100, 50}, {0, 0}},
        {{1200, 300}, {1024, 768}, {0, 234}},  // too wide: each axis on its own
        {{300, 900}, {1024, 768}, {362, 0}},
        {{2000, 2000}, {1024, 768}, {0, 0}},
    };
    for (const auto& c : cases) {
        const POINT origin = CenteredOrigin(c.frame, c.area);
        EXPECT_EQ(origin.x, c.origin.x) << c.frame.cx << "x" << c.frame.cy;
        EXPECT_EQ(origin.y, c.origin.y) << c.frame.cx << "x" << c.frame.cy;
    }
}

// The key code sits in the low byte, with 0x2000 added for Shift, 0x4000 for Ctrl and 0x8000 for
// Alt: 'S' is 0x53, so with Shift and Ctrl it gives 0x6053.
TEST(ShortCut, KeysAndModifiersAsAMenuNamesThem) {
    const struct {
        WPARAM key;
        bool shift, ctrl, alt;
        int code;
    } cases[] = {
        {VK_ESCAPE, false, false, false, 0x001B}, {VK_F4, false, false, true, 0x8073},
        {VK_TAB, true, false, false, 0x2009},     {'S', true, true, false, 0x6053},
        {VK_DELETE, true, true, true, 0xE02E},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCut(c.key, c.shift, c.ctrl, c.alt), c.code) << std::hex << c.code;

    // From a message: Alt from the message's own flags, Shift and Ctrl from the key state.
    BYTE saved[256];
    // The test changes the thread's key state, so the real one is kept and put back at the end;
    // the checks in between are EXPECTs, which never skip that.
    ASSERT_TRUE(::GetKeyboardState(saved));
    BYTE state[256] = {};
    ::SetKeyboardState(state);
    // KF_ALTDOWN is a flag of the high word, hence the shift by 16. The key state is all zero
    // here, so Alt can only come from the message.
    MSG altF4{nullptr, WM_SYSKEYDOWN, VK_F4, LPARAM(KF_ALTDOWN) << 16, 0, {}};
    EXPECT_EQ(ShortCutOf(altF4), 0x8073);
    MSG tab{nullptr, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_EQ(ShortCutOf(tab), 0x0009);
    // The high bit of a key's byte means that it is down.
    state[VK_SHIFT] = 0x80;
    ::SetKeyboardState(state);
    EXPECT_EQ(ShortCutOf(tab), 0x2009);
    // Shift goes up again, so that the next code shows Ctrl alone.
    state[VK_SHIFT] = 0;
    state[VK_CONTROL] = 0x80;
    ::SetKeyboardState(state);
    EXPECT_EQ(ShortCutOf(tab), 0x4009);
    ::SetKeyboardState(saved);
}

TEST(Owners, MoveHandsOverAndSelectionIsRestored) {
    Offscreen target(4, 4);
    const HGDIOBJ original = ::GetCurrentObject(target.dc(), OBJ_BRUSH);
    GdiBrush brush(::CreateSolidBrush(RGB(1, 2, 3)));
    // Kept aside because brush no longer knows the handle once it has been moved from.
    const HBRUSH handle = brush.get();
    {
        SelectedObject select(target.dc(), handle);
        // The duty to restore the old brush passes to moved, which does it at the end of the
        // block; the move itself must not deselect anything.
        SelectedObject moved(std::move(select));
        EXPECT_EQ(::GetCurrentObject(target.dc(), OBJ_BRUSH), handle);
    }
    EXPECT_EQ(::GetCurrentObject(target.dc(), OBJ_BRUSH), original);

    GdiBrush taken(std::move(brush));
    EXPECT_FALSE(brush);
    EXPECT_EQ(taken.get(), handle);
    // From here nobody owns the brush, so the test has to delete it itself.
    const HBRUSH released = taken.release();
    EXPECT_FALSE(taken);
    EXPECT_NE(::GetObjectType(released), 0u);  // still alive: release() did not free it
    ::DeleteObject(released);
}
