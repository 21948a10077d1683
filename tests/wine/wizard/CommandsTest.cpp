// The start command around a real update run, and the cancel protocol during it.

#include <stdexcept>
#include <string>
#include <vector>

#include "Application.h"
#include "ArchiveBuilder.h"
#include "Global.h"
#include "UpdateKey.h"
#include "WizardFixture.h"

namespace {

using Call = ScriptedDialogs::Call;

// Entry n holds n bytes, so a file's content tells which entry it came from. Tests count creations
// in this order: the third is three.txt.
const std::vector<ArchiveEntry> kFive = {
    {"%InstallDir%\\one.txt", "1"},      {"%InstallDir%\\two.txt", "22"},
    {"%InstallDir%\\three.txt", "333"},  {"%InstallDir%\\four.txt", "4444"},
    {"%InstallDir%\\five.txt", "55555"},
};

// A test reaches the settings page with ToSettings, scripts the dialogs and hooks sys.onCreate,
// then calls PressStart, which comes back when the run is over. The hook gives access to the
// middle of the run: what it posts is met between entries, what it sends is handled at once.
class Commands : public WizardTest {
  protected:
    // The program in C:\Updates with an archive beside it; the wizard on the settings page
    // with `folder` typed.
    void ToSettings(const std::string& folder, const std::vector<ArchiveEntry>& entries = kFive,
                    bool installed = true) {
        ToSettingsWith(folder, BuildArchive(entries), installed);
    }
    void ToSettingsWith(const std::string& folder, const std::string& archive,
                        bool installed = true) {
        memory.AddFile("C:\\Updates\\ProgramFiles.dt", archive);
        // The program is put in C:\Q whatever `folder` says, so the missing-program question stays
        // away just for tests that type C:\Q.
        if (installed)
            memory.AddFile("C:\\Q\\quenlar.exe", "MZ");
        Start();
        Key(VK_RETURN);
        ASSERT_EQ(form->PageIndex(), kPageSettings);
        ::SetWindowTextW(Hwnd(Ctl::EInstallPath), Widen(folder).c_str());
    }
    // The focus is in the folder field, so Enter reaches the page's default button. The run
    // happens inside this call, so tests can check its results on the next line.
    void PressStart() { Key(VK_RETURN); }
    bool Shown(Ctl label) { return form->Control(label).Visible(); }
    void ExpectFinish(bool completed) {
        EXPECT_EQ(form->PageIndex(), kPageFinish);
        EXPECT_FALSE(form->IsBusy());
        EXPECT_EQ(Shown(Ctl::LabelFinishOk), completed);
        EXPECT_EQ(Shown(Ctl::LabelFinishBad), !completed);
        EXPECT_EQ(Focus(), Hwnd(Ctl::BCancelFinish));
    }
    // Posts `message` to the window when the N-th target file is created: it then waits in
    // the queue until the run lets messages through after that entry.
    void AtEntry(int n, UINT message, WPARAM wParam, LPARAM lParam, HWND target = nullptr) {
        // The counter lives in the lambda's own capture, hence `mutable`, and starts at zero with
        // each AtEntry. Equality makes it fire once: with n = 3, at three.txt and not at four.txt.
        // A new hook replaces the earlier one.
        sys.onCreate = [this, n, message, wParam, lParam, target,
                        count = 0](const std::string&) mutable {
            if (++count == n)
                ::PostMessageW(target ? target : form->Handle(), message, wParam, lParam);
        };
    }
    void AltF4AtEntry(int n) {
        BYTE state[256] = {};
        ::GetKeyboardState(state);
        // A posted key message leaves the thread's key state alone. Alt is set as up here, so the
        // message itself is what says that Alt is held.
        state[VK_MENU] = 0;
        ::SetKeyboardState(state);
        // The shift binds tighter than `|`: KF_ALTDOWN, 0x2000, moves to bit 29 and the 1 is the
        // repeat count, giving 0x20000001.
        AtEntry(n, WM_SYSKEYDOWN, VK_F4, 1 | LPARAM(KF_ALTDOWN) << 16);
    }
    // A button's click as its page hears it, whether the page is shown or not: what another
    // program, or an accessibility client's invoke, can send.
    void SendClick(Ctl button) {
        // Sent to the button's parent, not to the button, so Windows asks about neither visibility
        // nor focus. The handler has finished when this returns, even in the middle of a run.
        const HWND window = Hwnd(button);
        ::SendMessageW(::GetParent(window), WM_COMMAND,
                       MAKEWPARAM(::GetDlgCtrlID(window), BN_CLICKED), LPARAM(window));
    }
    // A click of the left mouse button on a button, as the mouse delivers it.
    void Click(Ctl button) {
        // Client coordinates of the button, well inside its 75 by 25 pixels at 96 dpi. The
        // messages are queued, so the click takes effect in Pump.
        const LPARAM at = MAKELPARAM(5, 5);
        ::PostMessageW(Hwnd(button), WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(Hwnd(button), WM_LBUTTONUP, 0, at);
        Pump();
    }
    // Enter's key-down at the focus; a held key repeats it with bit 30 set.
    void PostEnterDown(bool repeat) {
        ::PostMessageW(Focus(), WM_KEYDOWN, VK_RETURN, 1 | (repeat ? LPARAM{1} << 30 : 0));
    }
    // Lists what exists in C:\Q, in the order of kFive. A file that was there before the run
    // counts too, so a test that prepares one must check its content as well.
    std::vector<std::string> Written() {
        std::vector<std::string> names;
        for (const auto& e : kFive) {
            const std::string path = "C:\\Q\\" + e.name.substr(e.name.rfind('\\') + 1);
            if (memory.IsFile(path))
                names.push_back(path.substr(5));
        }
        return names;
    }
};

TEST_F(Commands, AFullUpdateEndsOnTheSuccessTextWithTheFocusOnClose) {
    ToSettings("C:\\Q\\\\");
    PressStart();
    EXPECT_EQ(InstallDir, "C:\\Q");
    EXPECT_TRUE(dialogs.calls.empty()) << "quenlar.exe is there: no question";
    ExpectFinish(true);
    EXPECT_EQ(*memory.Content("C:\\Q\\five.txt"), "55555");
    const auto& gauge = static_cast<TCoolGauge&>(form->Control(Ctl::ProgressBar));
    EXPECT_TRUE(gauge.Visible());
    EXPECT_EQ(gauge.Position(), gauge.Max());
    EXPECT_EQ(closeRequests, 0);
    Key(VK_RETURN);
    EXPECT_EQ(closeRequests, 1);
}

TEST_F(Commands, TheMissingProgramQuestionAnsweredBothWays) {
    struct Case {
        int answer;
        bool runs;
    };
    // Cancel goes first because the files in `memory` outlive each form: after the Yes case the
    // folder exists, and the check that Cancel creates nothing would fail.
    for (const Case c : {Case{kAnswerCancel, false}, Case{kAnswerYes, true}}) {
        SCOPED_TRACE(c.answer);
        Create();
        ToSettings("C:\\Fresh\\Dir", {{"%InstallDir%\\a.txt", "a"}}, /*installed=*/false);
        dialogs.calls.clear();
        dialogs.answers = {c.answer};
        PressStart();
        ASSERT_FALSE(dialogs.calls.empty());
        EXPECT_EQ(dialogs.calls[0],
                  (Call{"ask", "", "Не обнаружена программа в указанной папке. Продолжить?", 9}));
        EXPECT_EQ(memory.Exists("C:\\Fresh\\Dir"), c.runs);
        if (c.runs) {
            ExpectFinish(true);
            EXPECT_TRUE(memory.IsFile("C:\\Fresh\\Dir\\a.txt"));
        } else {
            EXPECT_EQ(form->PageIndex(), kPageSettings);
        }
        form.reset();
    }
}

TEST_F(Commands, AFolderThatCannotBeMadeKeepsTheSettingsPage) {
    ToSettings("C:\\Locked\\Q", kFive, false);
    memory.RefuseFolder("C:\\Locked");
    dialogs.answers = {kAnswerYes};
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[1],
              (Call{"error", "", "Ошибка создания директории.\rУкажите другое имя.", 0}));
    EXPECT_EQ(form->PageIndex(), kPageSettings);
    EXPECT_EQ(Focus(), Hwnd(Ctl::EInstallPath));
    EXPECT_FALSE(form->IsBusy());
}

TEST_F(Commands, AnEmptyFieldAsksFirstThenFailsOnTheFolder) {
    ToSettings("", kFive, false);
    dialogs.answers = {kAnswerYes};
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].kind, "ask");
    EXPECT_EQ(dialogs.calls[1].kind, "error");
    EXPECT_EQ(form->PageIndex(), kPageSettings);
}

TEST_F(Commands, AFailingRunShowsItsErrorThenTheFailureText) {
    // Int32Bytes(0) is the whole archive here. The program file is in C:\Q, so no question
    // precedes the error box.
    ToSettingsWith("C:\\Q", Int32Bytes(0));
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(
        dialogs.calls[0],
        (Call{"error", "Ошибка", "Ошибка в формате архива: \"C:\\Updates\\ProgramFiles.dt\".", 0}));
    ExpectFinish(false);
}

TEST_F(Commands, ADamagedArchiveIsRefusedBeforeAnythingIsWritten) {
    // Sealed first, damaged second: a seal made over the damaged bytes would match them.
    std::string bytes = SealArchive(BuildArchive(kFive));
    bytes[bytes.size() - 40] ^= 0x01;  // in the last entry's content
    ToSettingsWith("C:\\Q", bytes);
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0],
              (Call{"error", "Ошибка", "Архив повреждён: \"C:\\Updates\\ProgramFiles.dt\".", 0}));
    // The caption still names the check, not an entry, so the run stopped before it came to the
    // first file.
    EXPECT_EQ(static_cast<const TLabel&>(form->Control(Ctl::LabelFileName)).Caption(),
              "Проверка архива...");
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(*memory.Content("C:\\Q\\quenlar.exe"), "MZ");
    ExpectFinish(false);
}

// A program that carries the vendor's key refuses an archive without the key's signature,
// sealed though it is, before it writes anything.
TEST_F(Commands, AProgramWithAKeyRefusesAnUnsignedArchiveBeforeAnythingIsWritten) {
    // A P-256 public key (the curve's base point) in SubjectPublicKeyInfo form.
    const char* hex =
        "3059301306072a8648ce3d020106082a8648ce3d030107034200"
        "04"
        "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
        "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
    std::string publicKey;
    // Two hex digits make one byte: "30" becomes 0x30. Testing both p[0] and p[1] ends the loop at
    // the terminator.
    for (const char* p = hex; p[0] && p[1]; p += 2)
        publicKey += char(std::stoi(std::string(p, 2), nullptr, 16));
    // The seal is intact, so the signature is what this archive lacks, and the error has to name
    // that rather than damage.
    ToSettingsWith("C:\\Q", SealArchive(BuildArchive(kFive)));
    form->RequireSignature(RequirementFor(publicKey));
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0],
              (Call{"error", "Ошибка",
                    "Подпись архива не подтверждена: \"C:\\Updates\\ProgramFiles.dt\".", 0}));
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(*memory.Content("C:\\Q\\quenlar.exe"), "MZ");
    ExpectFinish(false);
}

TEST_F(Commands, AnErrorEscapingTheRunStillShowsTheFinishPageThenTheReport) {
    ToSettings("C:\\Q");
    // The hook throws out of the run's own call. This error takes another way than `dialogs`: the
    // finish page shows the failure text, and the message arrives in errorReports with a full stop
    // added.
    sys.onOpenForReading = [](const std::string&) { throw std::runtime_error("Out of memory"); };
    PressStart();
    ExpectFinish(false);
    ASSERT_EQ(errorReports.size(), 1u);
    EXPECT_EQ(errorReports[0], "Out of memory.");
}

TEST_F(Commands, AWriteFailureQuestionThatCannotBeShownStopsTheRunWithItsError) {
    // The file must exist before it can be held. The lock makes the third creation fail, which
    // leads to the abort, retry or ignore question.
    memory.AddFile("C:\\Q\\three.txt", "old");
    memory.HoldLocked("C:\\Q\\three.txt");
    ToSettings("C:\\Q");
    // The question itself throws. The call is recorded before onAsk runs, so it still counts as
    // calls[0].
    dialogs.onAsk = [](const std::string&, ButtonSet) -> int {
        throw std::runtime_error("Cannot create the window");
    };
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(dialogs.calls[0].buttons, kAbortRetryIgnore);
    EXPECT_EQ(dialogs.calls[1], (Call{"error", "Ошибка", "Cannot create the window", 0}));
    // three.txt is listed because the old file is still there, not because it was written; the
    // next check tells the two apart. four.txt and five.txt were not reached.
    EXPECT_EQ(Written(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
    EXPECT_EQ(*memory.Content("C:\\Q\\three.txt"), "old");
    ExpectFinish(false);
}

TEST_F(Commands, AbortConfirmedStopsAfterTheCurrentEntryWithoutABox) {
    ToSettings("C:\\Q");
    bool pausedWhileAsking = false, busyWhileAsking = false;
    // The flags are read while the question is open, since both are down again by the time
    // PressStart returns.
    dialogs.onAsk = [&](const std::string&, ButtonSet) {
        pausedWhileAsking = form->IsPaused();
        busyWhileAsking = form->IsBusy();
        return int(kAnswerOk);
    };
    AltF4AtEntry(3);
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 1u) << "the abort question, and no box after it";
    EXPECT_EQ(dialogs.calls[0], (Call{"ask", "", "Прервать установку программы?", 12}));
    EXPECT_TRUE(pausedWhileAsking);
    EXPECT_TRUE(busyWhileAsking);
    EXPECT_FALSE(form->IsPaused());
    EXPECT_TRUE(form->IsAborted());
    // The Alt+F4 posted at the third creation is met after that entry is done, so three.txt is
    // complete with its three bytes and four.txt does not exist.
    EXPECT_EQ(Written(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));
    EXPECT_EQ(*memory.Content("C:\\Q\\three.txt"), "333");
    // A confirmed abort makes one close request, yet the form still shows the finish page with the
    // failure text.
    EXPECT_EQ(closeRequests, 1);
    ExpectFinish(false);
}

TEST_F(Commands, ASecondCancelQueuedBehindTheFirstAsksNothingMore) {
    ToSettings("C:\\Q");
    // The second answer is a trap: were the queued second click to ask as well, it would get OK
    // and abort the run.
    dialogs.answers = {kAnswerCancel, kAnswerOk};
    sys.onCreate = [this, count = 0](const std::string&) mutable {
        if (++count != 2)
            return;
        ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
        ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
    };
    PressStart();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(form->IsAborted());
    ExpectFinish(true);
}

TEST_F(Commands, AbortDeclinedLetsTheRunFinish) {
    ToSettings("C:\\Q");
    dialogs.answers = {kAnswerCancel};
    // Through the button this time.
    AtEntry(2, BM_CLICK, 0, 0, Hwnd(Ctl::BCancelProgress));
    PressStart();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_FALSE(form->IsPaused());
    EXPECT_FALSE(form->IsAborted());
    EXPECT_EQ(Written().size(), 5u);
    EXPECT_EQ(closeRequests, 0);
    ExpectFinish(true);
}

TEST_F(Commands, EscDuringARunDoesNothing) {
    ToSettings("C:\\Q");
    AtEntry(2, WM_KEYDOWN, VK_ESCAPE, 1, Hwnd(Ctl::BCancelProgress));
    PressStart();
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(closeRequests, 0);
    ExpectFinish(true);
}

TEST_F(Commands, TheCloseBoxDuringARunLetsItFinishAndKeepsTheQuitForTheMainLoop) {
    ToSettings("C:\\Q");
    // Replaces the handler set before, so the count is kept here too. The code 7 lets the last
    // check recognise this very quit.
    form->OnCloseRequest = [this] {
        ++closeRequests;
        ::PostQuitMessage(7);
    };
    AtEntry(2, WM_CLOSE, 0, 0);
    PressStart();
    EXPECT_TRUE(dialogs.calls.empty()) << "the close box asks nothing";
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(Written().size(), 5u);
    ExpectFinish(true);
    // Met inside the run, handed on to the main loop once the run was over.
    EXPECT_EQ(quits, std::vector<int>{7});
}

TEST_F(Commands, AnErrorEscapingARunClosedByTheCloseBoxIsReportedBeforeTheProgramEnds) {
    ToSettings("C:\\Q");
    form->OnCloseRequest = [this] {
        ++closeRequests;
        ::PostQuitMessage(7);
    };
    // The close box is met while page 2 is drawn, before the run, whose error then escapes.
    ::PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
    sys.onOpenForReading = [](const std::string&) { throw std::runtime_error("Out of memory"); };
    // The program ends after the report, not before it.
    bool quitPostedAtReport = true;
    // Takes the place of the sink that fills errorReports, so it stores the text itself.
    // quitPostedAtReport starts as true and becomes false just when a report finds no quit
    // waiting.
    Application().SetErrorSink([&](const std::string& text) {
        MSG msg;
        // PM_NOREMOVE looks for the quit and leaves it in place, so that it can still end up in
        // `quits`.
        quitPostedAtReport = ::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE);
        errorReports.push_back(text);
    });
    PressStart();
    ASSERT_EQ(errorReports, std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(closeRequests, 1);
    EXPECT_FALSE(quitPostedAtReport);
    ExpectFinish(false);
    EXPECT_EQ(quits, std::vector<int>{7});
}

TEST_F(Commands, AnAbortQuestionThatCannotBeShownIsNoYesAndALaterCancelAsksAgain) {
    ToSettings("C:\\Q");
    dialogs.onAsk = [this](const std::string&, ButtonSet) -> int {
        // `calls` already includes the question being asked, so size 1 means the first one: it
        // throws, and the next is declined.
        if (dialogs.calls.size() == 1)
            throw std::runtime_error("Cannot create the window");
        return kAnswerCancel;
    };
    sys.onCreate = [this, count = 0](const std::string&) mutable {
        // The left side of || is evaluated first, so the right side sees the raised count. The
        // clicks come at two.txt and at four.txt.
        if (++count == 2 || count == 4)
            ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
    };
    PressStart();
    EXPECT_EQ(dialogs.calls.size(), 2u);
    EXPECT_EQ(errorReports, std::vector<std::string>{"Cannot create the window."});
    EXPECT_FALSE(form->IsPaused());
    EXPECT_FALSE(form->IsAborted());
    EXPECT_EQ(Written().size(), 5u);
    ExpectFinish(true);
}

TEST_F(Commands, AConfirmedAbortIsNotAskedAgainByACancelDuringTheRestOfTheEntry) {
    ToSettings("C:\\Q");
    dialogs.onAsk = [this](const std::string&, ButtonSet) {
        // Posted while the first question is open, so it is waiting when OK comes back. The size
        // check keeps a repeated question from posting yet another click.
        if (dialogs.calls.size() == 1)
            ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
        return int(kAnswerOk);
    };
    AltF4AtEntry(2);
    PressStart();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_TRUE(form->IsAborted());
    EXPECT_EQ(Written(), (std::vector<std::string>{"one.txt", "two.txt"}));
    ExpectFinish(false);
}

TEST_F(Commands, HeldEnterStartsTheRunOnceAndLeavesTheFinishPageShown) {
    ToSettings("C:\\Q");
    // The repeats queue behind the first press, come during the run, and after it.
    PostEnterDown(false);
    // These go to the field, which has the focus now. Bit 30 marks them as repeats of a held key,
    // and just the first press may start the run.
    PostEnterDown(true);
    PostEnterDown(true);
    sys.onCreate = [this, count = 0](const std::string&) mutable {
        if (++count == 3)
            PostEnterDown(true);
    };
    Pump();
    ExpectFinish(true);
    // On the finish page the focus is on the close button, where a new Enter would close the
    // window; a repeat must not.
    PostEnterDown(true);
    Pump();
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(Written().size(), 5u);
}

// "Далее" and "Начать" lie in the same place: a double click on "Далее" must not start the
// update before the user has seen the proposed folder.
TEST_F(Commands, APressSoonAfterAClickThatChangedThePageDoesNotPressTheNewPagesButton) {
    enum class Second { ClickAtOnce, ClickAfterTheDoubleClickTime, EnterAtOnce };
    const struct {
        const char* name;
        Second second;
        bool runs;
    } cases[] = {
        {"a click within the double-click time", Second::ClickAtOnce, false},
        {"a click after it", Second::ClickAfterTheDoubleClickTime, true},
        {"Enter within it", Second::EnterAtOnce, true},
    };
    memory.AddFile("C:\\Updates\\ProgramFiles.dt", BuildArchive(kFive));
    memory.AddFile("C:\\Q\\quenlar.exe", "MZ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Create();
        ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
        Start();
        Click(Ctl::BNextWellcome);
        ASSERT_EQ(form->PageIndex(), kPageSettings);
        if (c.second == Second::ClickAfterTheDoubleClickTime)
            ::Sleep(::GetDoubleClickTime() + 50);
        if (c.second == Second::EnterAtOnce)
            Key(VK_RETURN);
        else
            Click(Ctl::BNextSett);
        if (c.runs) {
            ExpectFinish(true);
            EXPECT_EQ(Written().size(), 5u);
        } else {
            EXPECT_EQ(form->PageIndex(), kPageSettings);
            EXPECT_TRUE(Written().empty());
        }
        EXPECT_TRUE(dialogs.calls.empty());
        // Each case has to start without target files: the form goes first, left-over messages are
        // handled, then the files of a finished run are deleted. Otherwise Written() would report
        // the files of an earlier case.
        form.reset();
        Pump();
        for (const std::string& name : Written()) sys.DeleteFile("C:\\Q\\" + name);
    }
}

TEST_F(Commands, EnterPressedAgainAsTheRunStartsAsksBeforeItAborts) {
    ToSettings("C:\\Q");
    dialogs.answers = {kAnswerCancel};
    // Both presses have bit 30 clear, so the second is a new press, not a repeat, and gets as far
    // as the abort question.
    PostEnterDown(false);
    PostEnterDown(false);  // reaches the window while the progress page is drawn
    Pump();
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, "Прервать установку программы?");
    EXPECT_EQ(closeRequests, 0);
    ExpectFinish(true);
}

TEST_F(Commands, ALogOffIsHeldBackDuringTheRunAndStopsItWhenTheSessionEndsAnyway) {
    ToSettings("C:\\Q");
    const auto query = [this] { return ::SendMessageW(form->Handle(), WM_QUERYENDSESSION, 0, 0); };
    EXPECT_NE(query(), 0) << "before the run";
    LRESULT during = 1;
    sys.onCreate = [&, count = 0](const std::string&) mutable {
        if (++count != 2)
            return;
        // Both messages are sent, so they are handled inside the creation of two.txt. The query is
        // refused with zero; WM_ENDSESSION with TRUE then says that the session ends all the same,
        // and the run is aborted with two.txt as its last file.
        during = query();
        ::SendMessageW(form->Handle(), WM_ENDSESSION, TRUE, 0);
    };
    PressStart();
    EXPECT_EQ(during, 0);
    EXPECT_TRUE(form->IsAborted());
    EXPECT_EQ(Written(), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_TRUE(dialogs.calls.empty());
    ExpectFinish(false);
    EXPECT_NE(query(), 0) << "after the run";
}

TEST_F(Commands, OnlyTheShownPagesButtonsActAndOnlyCancelDuringTheRun) {
    memory.AddFile("C:\\Updates\\ProgramFiles.dt", BuildArchive(kFive));
    memory.AddFile("C:\\Q\\quenlar.exe", "MZ");
    Start();
    SendClick(Ctl::BNextSett);  // on the hidden settings page
    SendClick(Ctl::BCancelFinish);
    EXPECT_EQ(form->PageIndex(), kPageWellcome);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(closeRequests, 0);

    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    int runs = 0;
    sys.onOpenForReading = [&](const std::string& path) {
        // The archive is opened for reading once in a run, so counting the openings counts the
        // runs; the comparison adds 0 or 1.
        runs += path == "C:\\Updates\\ProgramFiles.dt";
    };
    sys.onCreate = [this, count = 0](const std::string&) mutable {
        if (++count != 2)
            return;
        // The start button of the page that was just left, and the shown page's own cancel,
        // whose question is declined.
        SendClick(Ctl::BNextSett);
        SendClick(Ctl::BCancelProgress);
    };
    PressStart();
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].text, "Прервать установку программы?");
    ExpectFinish(true);
}

TEST_F(Commands, AStartClickedWhileTheStartCommandsQuestionIsOpenIsRefused) {
    ToSettings("C:\\Q", kFive, /*installed=*/false);
    int runs = 0;
    sys.onOpenForReading = [&](const std::string& path) {
        runs += path == "C:\\Updates\\ProgramFiles.dt";
    };
    dialogs.onAsk = [this](const std::string&, ButtonSet) {
        // With no program in C:\Q the start command asks, and this click comes in before it has
        // its answer. Were it accepted, it would ask too, and `calls` would grow beyond one.
        SendClick(Ctl::BNextSett);  // the question lets messages through
        return int(kAnswerYes);
    };
    PressStart();
    EXPECT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(runs, 1);
    ExpectFinish(true);
}

TEST_F(Commands, TheGaugeStaysHiddenUntilTheRunSizesIt) {
    ToSettings("C:\\Q");
    bool visibleAtFirstEntry = true;
    sys.onCreate = [&, first = true](const std::string&) mutable {
        if (first)
            visibleAtFirstEntry = form->Control(Ctl::ProgressBar).Visible();
        first = false;
    };
    // Hidden on the settings page, visible when the first file is created: the change falls
    // between the start command and the first entry.
    EXPECT_FALSE(form->Control(Ctl::ProgressBar).Visible());
    PressStart();
    EXPECT_TRUE(visibleAtFirstEntry);
}

}  // namespace
