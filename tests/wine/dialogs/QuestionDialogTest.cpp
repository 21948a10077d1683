/*
 * Asks real questions through AskUser and checks their buttons, keys, look, modality, failure and
 * behaviour during a quit, then checks LayoutQuestion by numbers alone. AskUser blocks, so a
 * TimerScript is set up first and works on the dialog from within its loop: one step waits for the
 * window, others post keys or let some ticks pass, and the last one closes it. Measurements go
 * into locals or a Look while the dialog exists, and the expectations run after the answer is
 * back. Ask and LookAt wrap this sequence for tests that need a single step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "DialogDriver.h"
#include "QuestionDialog.h"
#include "RefusedWindowClass.h"
#include "WideText.h"

namespace {

// Differs from each result listed in kSets, so it cannot be confused with an answer.
constexpr int kStillOpen = -1;

struct SetCase {
    const char* name;
    ButtonSet set;
    std::vector<std::string> captions;  // left to right
    // Runs parallel to `captions`: for kYesCancel the left button gives 6 and the right one 2.
    // Tests read results[1], so a set needs at least two buttons.
    std::vector<int> results;
    int escape;  // kStillOpen: Esc does nothing
    friend void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }
};

const SetCase kSets[] = {
    {"YesCancel", kYesCancel, {"Так", "Скасувати"}, {6, 2}, 2},
    {"OkCancel", kOkCancel, {"OK", "Скасувати"}, {1, 2}, 2},
    {"AbortRetryIgnore", kAbortRetryIgnore, {"Стоп", "Повтор", "Ігнор"}, {3, 4, 5}, kStillOpen},
};

class QuestionSets : public ::testing::TestWithParam<SetCase> {};

HWND Question() {
    return FindThreadWindow(kQuestionTitle);
}

// Windows are enumerated in z-order, which says nothing about their place, so the buttons are
// sorted by left edge.
std::vector<HWND> ButtonsLeftToRight(HWND dialog) {
    std::vector<HWND> buttons = ChildWindows(dialog, L"Button");
    std::sort(buttons.begin(), buttons.end(),
              [](HWND a, HWND b) { return ClientRectOf(a).left < ClientRectOf(b).left; });
    return buttons;
}

// Opens the question, lets `act` run once it is up, and returns its answer.
int Ask(const std::string& text, ButtonSet set, std::function<void(HWND)> act) {
    // `act` runs once, inside the dialog's loop, and has to post something that closes the dialog;
    // otherwise the script counts as finished, its deadline no longer applies and AskUser goes on
    // waiting.
    TimerScript script({[&] {
        HWND dialog = Question();
        if (!dialog)
            return false;
        act(dialog);
        return true;
    }});
    const int answer = AskUser(text, set);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(script.timedOut());
    return answer;
}

TEST_P(QuestionSets, ShowsTheSetsButtonsInKindOrderWithFocusOnTheLeftmost) {
    const SetCase& c = GetParam();
    std::vector<std::string> captions;
    HWND focused = nullptr, leftmost = nullptr;
    RECT client{}, screenRect{};
    std::vector<RECT> rects;
    const int answer = Ask("Продолжить?", c.set, [&](HWND dialog) {
        for (HWND b : ButtonsLeftToRight(dialog)) {
            captions.push_back(WindowText(b));
            rects.push_back(ClientRectOf(b));
        }
        leftmost = ButtonsLeftToRight(dialog).front();
        // Read before Enter is posted, as the focus is gone from the dialog once it closes.
        focused = GetFocus();
        GetClientRect(dialog, &client);
        GetWindowRect(dialog, &screenRect);
        PressKey(VK_RETURN);
    });
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(focused, leftmost);
    EXPECT_EQ(answer, c.results.front()) << "Enter presses the focused leftmost button";

    // One row, inside the client area, centred.
    ASSERT_FALSE(rects.empty());
    for (const RECT& r : rects) {
        EXPECT_EQ(r.top, rects.front().top);
        EXPECT_GE(r.left, 0);
        EXPECT_LE(r.right, client.right);
        EXPECT_LE(r.bottom, client.bottom);
    }
    for (size_t i = 1; i < rects.size(); ++i) EXPECT_GT(rects[i].left, rects[i - 1].right);
    // Equal margins left and right mean the row is centred. The tolerance of 1 is for an odd
    // remainder: 101 spare pixels can only be split into 50 and 51.
    EXPECT_NEAR(rects.front().left, client.right - rects.back().right, 1);

    // Centred on the screen.
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_NEAR(screenRect.left, screenW - screenRect.right, 1);
    EXPECT_NEAR(screenRect.top, screenH - screenRect.bottom, 1);
}

TEST_P(QuestionSets, EachButtonGivesItsResultThroughTabAndSpace) {
    const SetCase& c = GetParam();
    for (size_t i = 0; i < c.results.size(); ++i) {
        size_t tabs = 0;
        TimerScript script({[&] {
                                if (!Question())
                                    return false;
                                // One Tab is posted per tick until the focus is `i` buttons from
                                // the leftmost. For i = 2 the first two ticks post a Tab, the
                                // third finds tabs equal to 2 and ends the step; for i = 0 no Tab
                                // is sent.
                                if (tabs == i)
                                    return true;
                                PressKey(VK_TAB);
                                ++tabs;
                                return false;
                            },
                            [&] {
                                // PressKey addresses the window focused at that moment, so Space
                                // has its own step, run after the last Tab has been handled.
                                PressKey(VK_SPACE);
                                return true;
                            }});
        EXPECT_EQ(AskUser("Продолжить?", c.set), c.results[i]) << "button " << i;
        EXPECT_TRUE(script.finished());
    }
}

TEST_P(QuestionSets, TabThenEnterPressesTheNewlyFocusedButton) {
    const SetCase& c = GetParam();
    int step = 0;
    TimerScript script({[&] {
                            if (!Question())
                                return false;
                            PressKey(VK_TAB);
                            return true;
                        },
                        [&] { return ++step > 2; },
                        [&] {
                            // The wait of three ticks before this step gives the dialog time to
                            // move the focus, so Enter is addressed to the second button.
                            PressKey(VK_RETURN);
                            return true;
                        }});
    EXPECT_EQ(AskUser("Продолжить?", c.set), c.results[1]);
}

TEST_P(QuestionSets, AKeyHeldFromBeforeDoesNotAnswer) {
    const SetCase& c = GetParam();
    int step = 0;
    TimerScript script({[&] {
                            if (!Question())
                                return false;
                            // Enter held down since before the question: only repeats come.
                            for (int i = 0; i < 3; ++i)
                                PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN,
                                             1 | (LPARAM{1} << 30));
                            return true;
                        },
                        [&] { return ++step > 2; },
                        [&] {
                            // Both keys are posted before Tab has moved the focus, so both are
                            // addressed to the leftmost button. The expected answer therefore
                            // requires that Enter acts on the button focused when the key is
                            // handled, not on the window it was sent to.
                            PressKey(VK_TAB);
                            PressKey(VK_RETURN);
                            return true;
                        }});
    // If a repeat had counted as a press, the leftmost button would have answered with results[0].
    EXPECT_EQ(AskUser("Продолжить?", c.set), c.results[1]);
}

TEST_P(QuestionSets, EscPressesCancelOnlyWhenTheSetHasOne) {
    const SetCase& c = GetParam();
    bool openAfterEsc = false;
    int ticks = 0;
    TimerScript script({[&] {
                            if (!Question())
                                return false;
                            PressKey(VK_ESCAPE);
                            return true;
                        },
                        [&] { return ++ticks > 4; },
                        [&] {
                            // Where Esc closes the question, AskUser returns and the timer gets no
                            // more ticks, so this step is not reached and `openAfterEsc` stays
                            // false. That is also why the test does not expect the script to be
                            // finished.
                            openAfterEsc = Question() != nullptr;
                            if (openAfterEsc)
                                PressCloseBox(Question());
                            return true;
                        }});
    const int answer = AskUser("Продолжить?", c.set);
    if (c.escape == kStillOpen) {
        EXPECT_TRUE(openAfterEsc);
        EXPECT_EQ(answer, kAnswerCancel) << "then the close box";
    } else {
        EXPECT_FALSE(openAfterEsc);
        EXPECT_EQ(answer, c.escape);
    }
}

TEST_P(QuestionSets, CloseBoxAndAltF4GiveCancel) {
    const SetCase& c = GetParam();
    // The answer is 2 even for kAbortRetryIgnore, whose own buttons give 3, 4 and 5.
    EXPECT_EQ(Ask("Продолжить?", c.set, [](HWND dialog) { PressCloseBox(dialog); }), 2);
    EXPECT_EQ(Ask("Продолжить?", c.set, [](HWND) { PressAltF4(); }), 2);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, QuestionSets, ::testing::ValuesIn(kSets),
                         [](const auto& info) { return std::string(info.param.name); });

// What LookAt measured while the dialog was open, since its windows cannot be asked afterwards.
// `screenRect` is in screen coordinates, the other rectangles in the dialog's client coordinates.
struct Look {
    std::string title;
    std::string text;
    RECT textRect{};
    RECT firstButton{};
    RECT client{};
    RECT screenRect{};
    bool hasIcon = false;
    RECT iconRect{};
    std::wstring fontFace;
    int neededHeight = 0;  // the text drawn at the static's width
    int lineHeight = 0;
};

// Closes the dialog by its close box, which works for any set, and drops the answer. The default
// set has three buttons.
Look LookAt(const std::string& text, ButtonSet set = kAbortRetryIgnore) {
    Look look;
    Ask(text, set, [&](HWND dialog) {
        look.title = WindowText(dialog);
        GetClientRect(dialog, &look.client);
        GetWindowRect(dialog, &look.screenRect);
        for (HWND s : ChildWindows(dialog, L"Static")) {
            if ((GetWindowLongW(s, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                look.hasIcon = SendMessageW(s, STM_GETICON, 0, 0) != 0;
                look.iconRect = ClientRectOf(s);
                continue;
            }
            look.text = WindowText(s);
            look.textRect = ClientRectOf(s);
            auto font = reinterpret_cast<HFONT>(SendMessageW(s, WM_GETFONT, 0, 0));
            LOGFONTW lf{};
            GetObjectW(font, sizeof lf, &lf);
            look.fontFace = lf.lfFaceName;
            HDC dc = GetDC(s);
            // A fresh DC does not carry the control's font, so it is selected before measuring;
            // otherwise line height and wrapping would be those of another font. The old one is
            // put back before the DC is released.
            HGDIOBJ old = SelectObject(dc, font);
            TEXTMETRICW tm{};
            GetTextMetricsW(dc, &tm);
            look.lineHeight = tm.tmHeight;
            const std::wstring wide = Widen(look.text);
            // The width is fixed to that of the static and the height starts at 0; DT_CALCRECT
            // draws nothing and moves `bottom` to where the wrapped text ends. DT_NOPREFIX makes
            // an & count as a character.
            RECT need{0, 0, look.textRect.right - look.textRect.left, 0};
            DrawTextW(dc, wide.c_str(), int(wide.size()), &need,
                      DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
            look.neededHeight = need.bottom;
            SelectObject(dc, old);
            ReleaseDC(s, dc);
        }
        look.firstButton = ClientRectOf(ButtonsLeftToRight(dialog).front());
        // Comes last, but as the request is only posted the dialog stays alive until this step has
        // returned.
        PressCloseBox(dialog);
    });
    return look;
}

// Shared edges count as inside.
void ExpectInside(const RECT& inner, const RECT& outer) {
    EXPECT_GE(inner.left, outer.left);
    EXPECT_GE(inner.top, outer.top);
    EXPECT_LE(inner.right, outer.right);
    EXPECT_LE(inner.bottom, outer.bottom);
}

TEST(QuestionLook, TitleIconAndMessageFont) {
    const Look look = LookAt("Прервать установку программы?", kOkCancel);
    EXPECT_EQ(look.title, "Підтвердження");
    EXPECT_EQ(look.text, "Прервать установку программы?");
    EXPECT_TRUE(look.hasIcon);
    EXPECT_LT(look.iconRect.right, look.textRect.left) << "the icon sits left of the text";
    NONCLIENTMETRICSW metrics{};
    // The call needs the structure's size filled in beforehand.
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    // Only the face name is compared, not the size or weight.
    EXPECT_EQ(look.fontFace, metrics.lfMessageFont.lfFaceName);
}

struct TextCase {
    const char* name;
    std::string text;
    int minLines;
    int maxLines;  // 0: no limit
    friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class QuestionText : public ::testing::TestWithParam<TextCase> {};

TEST_P(QuestionText, WrapsInsideTheDialogAboveTheButtons) {
    const TextCase& c = GetParam();
    const Look look = LookAt(c.text);
    ExpectInside(look.textRect, look.client);
    EXPECT_LE(look.textRect.bottom, look.firstButton.top);
    EXPECT_LE(look.neededHeight, look.textRect.bottom - look.textRect.top) << "text clipped";
    // The division rounds down, so spare pixels do not count as a line: a static 30 high with
    // lines of 13 has 2.
    const int lines = (look.textRect.bottom - look.textRect.top) / look.lineHeight;
    EXPECT_GE(lines, c.minLines);
    if (c.maxLines) {
        EXPECT_LE(lines, c.maxLines);
    }
    // A long text has to wrap instead of making the dialog wider than the screen.
    EXPECT_LE(look.screenRect.right - look.screenRect.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_GE(look.screenRect.left, 0);
}

std::string LongQuestion() {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Невозможно открыть файл для записи, он занят. ";
    return text + "Продолжить?";
}

// The first two rows differ only in their line break and must both give exactly two lines. The
// last has runs of 30 and 120 letters with no space to break at, and must still take two lines or
// more.
const TextCase kTexts[] = {
    {"TwoLinesByCarriageReturn", "Ошибка создания директории.\rУкажите другое имя.", 2, 2},
    {"TwoLinesByCrLf", "Ошибка создания директории.\r\nУкажите другое имя.", 2, 2},
    {"OneShortLine", "Продолжить?", 1, 1},
    {"LongWrapsToSeveralLines", LongQuestion(), 4, 0},
    {"LongPathWithoutSpaces",
     "Не удалось записать C:\\" + std::string(30, 'x') + "\\Квенлар\\" + std::string(120, 'y') +
         "\\quenlar.exe",
     2, 0},
};

INSTANTIATE_TEST_SUITE_P(Dialogs, QuestionText, ::testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuestionModal, DisablesTheProgramsWindowsWhilePaintingGoesOn) {
    TestWindow owner(L"Owner", 40);
    TestWindow other(L"Other", 400);
    TestWindow alreadyDisabled(L"Disabled", 760);
    // Disabled before the question opens, to check that closing it enables only the windows the
    // question itself had disabled.
    EnableWindow(alreadyDisabled.hwnd(), FALSE);
    // Each TestWindow activates itself when created, so without this call the last one would be
    // active and `owner` would not be the expected dialog owner.
    SetActiveWindow(owner.hwnd());

    bool ownerEnabled = true, otherEnabled = true;
    HWND dialogOwner = nullptr;
    int paintsBefore = 0;
    TimerScript script({[&] {
                            HWND dialog = Question();
                            if (!dialog)
                                return false;
                            ownerEnabled = IsWindowEnabled(owner.hwnd());
                            otherEnabled = IsWindowEnabled(other.hwnd());
                            dialogOwner = GetWindow(dialog, GW_OWNER);
                            // The count is taken before the window is invalidated, so the next
                            // step, which waits for a higher one, can be satisfied only by a later
                            // WM_PAINT. If none comes, the deadline closes the question and the
                            // script stays unfinished.
                            paintsBefore = owner.paints();
                            InvalidateRect(owner.hwnd(), nullptr, TRUE);
                            return true;
                        },
                        [&] { return owner.paints() > paintsBefore; },
                        [&] {
                            PressKey(VK_RETURN);
                            return true;
                        }});
    EXPECT_EQ(AskUser("Продолжить?", kYesCancel), kAnswerYes);
    EXPECT_TRUE(script.finished()) << "the owner was not repainted while the question was open";
    EXPECT_FALSE(ownerEnabled);
    EXPECT_FALSE(otherEnabled);
    EXPECT_EQ(dialogOwner, owner.hwnd());
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    EXPECT_TRUE(IsWindowEnabled(other.hwnd()));
    EXPECT_FALSE(IsWindowEnabled(alreadyDisabled.hwnd())) << "stays as it was";
}

// A question that cannot be built has no answer to give: the failure goes to the caller (the
// run makes it its error), where a made-up Cancel would skip a file and report success.
TEST(QuestionFailure, AQuestionThatCannotBeBuiltRaisesItsFailure) {
    struct Case {
        const char* what;
        const wchar_t* refusedClass;
    };
    for (const Case c : {Case{"the dialog window", L"#32770"}, Case{"a button", L"Button"}}) {
        SCOPED_TRACE(c.what);
        // Created before the class is refused, so that the refusal is in force for the question
        // and not for this window.
        TestWindow owner(L"Owner", 40);
        SetActiveWindow(owner.hwnd());
        bool shown = false;
        {
            // A question that opens all the same is closed, so that its made-up answer shows.
            TimerScript closer({[&] {
                HWND dialog = Question();
                if (dialog)
                    PressCloseBox(dialog);
                // Stays true once a dialog has been seen, even if it is gone by the next tick.
                shown = shown || dialog;
                // Never finishes, so the check is repeated on each tick until the deadline or the
                // end of the block, where the script is destroyed.
                return false;
            }});
            RefusedWindowClass refused(c.refusedClass);
            // Without the refusal in force the expectation below would test nothing, so the test
            // stops here.
            ASSERT_TRUE(refused);
            EXPECT_THROW(AskUser("Файл занят.", kAbortRetryIgnore), std::runtime_error);
        }
        EXPECT_FALSE(shown);
        EXPECT_EQ(Question(), nullptr);
        // The failure must leave the owner usable, just as an answered question does.
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd()));
    }
}

// A question put while the program is ending still waits for its answer, and the quit request
// reaches the program's own loop afterwards.
struct QuitCase {
    const char* name;
    bool beforeAsking;
    friend void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }
};

class QuestionWhileQuitting : public ::testing::TestWithParam<QuitCase> {};

TEST_P(QuestionWhileQuitting, IsAnsweredAndTheQuitRequestKept) {
    if (GetParam().beforeAsking)
        PostQuitMessage(7);
    int ticks = 0;
    bool stillOpen = false;
    TimerScript script({[&] {
                            if (!Question())
                                return false;
                            if (!GetParam().beforeAsking)
                                PostQuitMessage(7);
                            return true;
                        },
                        [&] { return ++ticks > 6; },
                        [&] {
                            // Seven ticks after the question was found it must still be there. The
                            // answer alone would not show this, because a question ended by the
                            // quit request could also report Cancel.
                            stillOpen = Question() != nullptr;
                            // Moves from OK to Cancel; Enter follows in a step of its own, once
                            // the focus has moved.
                            PressKey(VK_TAB);
                            return true;
                        },
                        [&] {
                            PressKey(VK_RETURN);
                            return true;
                        }});
    EXPECT_EQ(AskUser("Прервать установку программы?", kOkCancel), kAnswerCancel);
    EXPECT_TRUE(stillOpen);
    MSG msg;
    // Fetches the quit request with its exit code, and so also removes it before the next test
    // runs a loop.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, QuestionWhileQuitting,
                         ::testing::Values(QuitCase{"QuitPostedBeforeAsking", true},
                                           QuitCase{"QuitPostedWhileOpen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Layout maths at densities the test display does not run at.
TEST(QuestionLayoutMaths, ButtonsStayCentredBelowTheTextAtEveryDensity) {
    for (int dpi : {96, 120, 144, 192}) {
        for (int count : {1, 2, 3}) {
            // One line and six lines of text, given at 96 dpi and scaled below: at 144 dpi the
            // larger one, 340x78, becomes 510x117.
            for (SIZE text : {SIZE{40, 13}, SIZE{340, 13 * 6}}) {
                QuestionMetrics m;
                m.dpi = dpi;
                m.icon = {MulDiv(32, dpi, 96), MulDiv(32, dpi, 96)};
                m.text = {MulDiv(text.cx, dpi, 96), MulDiv(text.cy, dpi, 96)};
                m.captionWidth = MulDiv(55, dpi, 96);
                m.lineHeight = MulDiv(13, dpi, 96);
                m.buttonCount = count;
                const QuestionLayout l = LayoutQuestion(m);
                SCOPED_TRACE(testing::Message() << dpi << " dpi, " << count << " buttons, text "
                                                << text.cx << "x" << text.cy);
                // Fatal, because front() and back() below need at least one button.
                ASSERT_EQ(l.buttons.size(), size_t(count));
                const RECT client{0, 0, l.client.cx, l.client.cy};
                ExpectInside(l.text, client);
                ExpectInside(l.icon, client);
                EXPECT_LT(l.icon.right, l.text.left);
                for (const RECT& b : l.buttons) {
                    ExpectInside(b, client);
                    // Both bottoms matter: the short text is 13 high against 32 for the icon, so
                    // there the icon can reach lower, while the six lines are taller than the
                    // icon.
                    EXPECT_GE(b.top, std::max(l.text.bottom, l.icon.bottom));
                    EXPECT_GE(b.right - b.left, m.captionWidth);
                    EXPECT_GE(b.bottom - b.top, m.lineHeight);
                }
                EXPECT_NEAR(l.buttons.front().left, l.client.cx - l.buttons.back().right, 1);
            }
        }
    }
}

}  // namespace
