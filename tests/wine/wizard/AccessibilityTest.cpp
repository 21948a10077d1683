// The wizard as a screen reader reads it, in the test's own process: every page's texts with
// the header, the file being written and the gauge's percentage during a run, the finish
// page's one result, the "..." button, and the focus that announces a new page.

#include <string>
#include <vector>

#include "AccReader.h"
#include "ArchiveBuilder.h"
#include "WinEvents.h"
#include "WizardFixture.h"

namespace {

// The two texts that every page must read first, ahead of its own.
const std::vector<std::string> kHeader = {"Квенлар", "v1.4.210500"};

// The lists are compared as wholes, so order counts, and a missing or surplus text fails as well.
std::vector<std::string> WithHeader(std::vector<std::string> page) {
    std::vector<std::string> all = kHeader;
    all.insert(all.end(), page.begin(), page.end());
    return all;
}

class Accessible : public WizardTest {
  protected:
    void SetUp() override {
        // COM is started before the fixture's setup and ended after its teardown, so that it
        // outlives the form. SUCCEEDED also accepts S_FALSE, for a thread where COM is already
        // running.
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        WizardTest::SetUp();
    }
    void TearDown() override {
        WizardTest::TearDown();
        ::CoUninitialize();
    }

    // The program in C:\Updates with `archive` beside it, the product in C:\Q.
    void Prepare(const std::string& archive) {
        memory.AddFile("C:\\Updates\\ProgramFiles.dt", archive);
        memory.AddFile("C:\\Q\\quenlar.exe", "MZ");
    }
    // Hidden pages keep their controls, so the visible names are what tells one page from another.
    std::vector<std::string> Texts() {
        return VisibleNames(ReadWindow(form->Handle()), ROLE_SYSTEM_STATICTEXT);
    }
    // Finds a page through a control known to sit on it; any number other than kPageSettings gives
    // the finish page.
    HWND PageWindow(int page) {
        return ::GetParent(Hwnd(page == kPageSettings ? Ctl::EInstallPath : Ctl::BCancelFinish));
    }
};

}  // namespace

TEST_F(Accessible, EachPageReadsTheHeaderAndExactlyItsShownTexts) {
    Prepare(BuildArchive({{"%InstallDir%\\one.txt", "1"}}));
    Start();
    EXPECT_EQ(Texts(),
              WithHeader({"Добро пожаловать в мастер обновления.", "Для начала нажмите \"Далее\".",
                          "Убедитесь, что программа Квенлар закрыта."}));
    // Return moves the wizard on: first to the settings page, and from there, once the path is
    // filled in, through the update to the finish page.
    Key(VK_RETURN);
    EXPECT_EQ(Texts(), WithHeader({"Укажите путь к установленной программе:"}));
    const std::vector<AccItem> items = ReadWindow(form->Handle());
    EXPECT_EQ(VisibleNames(items, ROLE_SYSTEM_PUSHBUTTON).front(), "Выбрать папку");
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    Key(VK_RETURN);
    EXPECT_EQ(Texts(), WithHeader({"Обновление программы завершено."}));
}

TEST_F(Accessible, AReaderThatNavigatesMeetsWhatTheChildrenList) {
    Prepare(BuildArchive({{"%InstallDir%\\one.txt", "1"}}));
    Start();
    // Reads the same window twice, by listing children and by navigating from one to the next, and
    // both must give equal items in equal order. It returns the listing for further checks and is
    // repeated on each page.
    const auto expectSameWalks = [&] {
        const std::vector<AccItem> listed = ReadWindow(form->Handle());
        EXPECT_EQ(ReadWindow(form->Handle(), AccWalk::Navigation), listed);
        return listed;
    };
    expectSameWalks();
    Key(VK_RETURN);
    // The labels and the "..." button are windowless: the system's navigation missed them.
    const std::vector<AccItem> settings = expectSameWalks();
    EXPECT_EQ(VisibleNames(settings, ROLE_SYSTEM_PUSHBUTTON).front(), "Выбрать папку");
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    Key(VK_RETURN);
    expectSameWalks();
}

TEST_F(Accessible, TheFinishPageReadsOnlyTheResultThatHappened) {
    const struct {
        const char* name;
        std::string archive;
        const char* result;
    } cases[] = {
        {"completed", BuildArchive({{"%InstallDir%\\one.txt", "1"}}),
         "Обновление программы завершено."},
        {"failed", Int32Bytes(0), "Обновление не завершено."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous wizard must be gone, with its leftover messages run, before the files are
        // replaced and a new one starts.
        form.reset();
        Pump();
        // Keeps the dialogs of one case out of the next.
        dialogs.calls.clear();
        Prepare(c.archive);
        Start();
        Key(VK_RETURN);
        ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
        Key(VK_RETURN);
        // Both cases end on the same page, so only the text read below tells success from failure.
        ASSERT_EQ(form->PageIndex(), kPageFinish);
        EXPECT_EQ(Texts(), WithHeader({c.result}));
    }
}

TEST_F(Accessible, DuringARunTheFileAndTheGaugesPercentageAreRead) {
    Prepare(BuildArchive({{"%InstallDir%\\one.txt", std::string(1000, '1')},
                          {"%InstallDir%\\two.txt", std::string(3000, '2')},
                          {"%InstallDir%\\three.txt", "3"}}));
    Start();
    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    // The casts are unchecked: they rely on these two ids naming a TLabel and a TCoolGauge.
    const auto& caption = static_cast<const TLabel&>(form->Control(Ctl::LabelFileName));
    const auto& gauge = static_cast<const TCoolGauge&>(form->Control(Ctl::ProgressBar));
    // What the reader gets, next to what the controls themselves hold at the same moment;
    // comparing the two avoids fixed percentages in the test.
    struct Seen {
        std::vector<std::string> texts;
        std::string shownCaption;
        std::vector<std::string> gauges;
        std::string shownPercent;
    };
    std::vector<Seen> seen;
    // Runs in the middle of the update, while Key below has not yet returned. Pump lets pending
    // changes reach the window before it is read.
    sys.onCreate = [&](const std::string&) {
        Pump();
        const std::vector<AccItem> items = ReadWindow(form->Handle());
        std::vector<std::string> gauges;
        for (const AccItem& item : items) {
            if (item.visible && item.role == ROLE_SYSTEM_PROGRESSBAR)
                gauges.push_back(item.value);
        }
        seen.push_back({VisibleNames(items, ROLE_SYSTEM_STATICTEXT), caption.Caption(), gauges,
                        std::to_string(GaugePercent(gauge.Max(), gauge.Position())) + "%"});
    };
    Key(VK_RETURN);
    // Once for each of the three files; without this check an empty list would pass the loop
    // below.
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.texts, WithHeader({"Процесс обновления.", s.shownCaption}));
        // Exactly one visible gauge, and its value is the percentage with the sign, as in "25%".
        EXPECT_EQ(s.gauges, std::vector<std::string>{s.shownPercent});
    }
    // A caption that never changed would satisfy the loop above, so the first and last must
    // differ.
    EXPECT_NE(seen[0].shownCaption, seen[2].shownCaption);
}

TEST_F(Accessible, TheBrowseButtonClicksThroughItsPageOnly) {
    Prepare(BuildArchive({{"%InstallDir%\\one.txt", "1"}}));
    dialogs.folders = {std::string("C:\\Chosen")};
    Start();
    // Fetched while the welcome page is up, and used again once the settings page shows: the same
    // object must follow the page's state.
    AccRef settings = ClientObject(PageWindow(kPageSettings));
    ASSERT_TRUE(settings);
    // Label3, then the button.
    EXPECT_EQ(AccRole(settings.get(), 2), ROLE_SYSTEM_PUSHBUTTON);
    EXPECT_EQ(AccName(settings.get(), 2), "Выбрать папку");
    EXPECT_EQ(AccDefaultAction(settings.get(), 2), "Нажать");

    // Its page is hidden: nothing happens.
    ASSERT_EQ(settings->accDoDefaultAction(ChildId(2)), S_OK);
    // A click may arrive as a message, so the queue is run before concluding that none came.
    Pump();
    EXPECT_TRUE(dialogs.calls.empty());

    Key(VK_RETURN);
    ASSERT_EQ(settings->accDoDefaultAction(ChildId(2)), S_OK);
    Pump();
    // One call, not two: the request made while the page was hidden was dropped, not kept for
    // later.
    ASSERT_EQ(dialogs.calls.size(), 1u);
    EXPECT_EQ(dialogs.calls[0].kind, "folder");
    EXPECT_EQ(Text(Hwnd(Ctl::EInstallPath)), "C:\\Chosen");
}

TEST_F(Accessible, ANewPageIsAnnouncedByTheFocusWithItsTextsReadableThen) {
    Prepare(BuildArchive({{"%InstallDir%\\one.txt", "1"}}));
    // Creates the form without starting it, so that the recorder is already listening when the
    // first page appears.
    Create();
    struct Heard {
        HWND focus;
        std::vector<std::string> texts;
    };
    // Declared before the recorder, which writes into it, so that it is destroyed after the hook
    // is gone.
    std::vector<Heard> heard;
    // The texts are read inside the event, since a reader speaks then; reading them after the run
    // would only show the last page.
    WinEventRecorder events(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, [&](const WinEvent& e) {
        heard.push_back({e.window, Texts()});
    });
    ASSERT_TRUE(events.Hooked());
    Start();
    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Q");
    Key(VK_RETURN);

    // The last focus event for a window wins; a window that never got the focus gives an empty
    // list, which fails the comparison.
    const auto textsWhenFocused = [&](HWND window) {
        std::vector<std::string> texts;
        for (const Heard& h : heard) {
            if (h.focus == window)
                texts = h.texts;
        }
        return texts;
    };
    EXPECT_EQ(textsWhenFocused(Hwnd(Ctl::EInstallPath)),
              WithHeader({"Укажите путь к установленной программе:"}));
    EXPECT_EQ(textsWhenFocused(Hwnd(Ctl::BCancelFinish)),
              WithHeader({"Обновление программы завершено."}));
}
