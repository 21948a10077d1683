// The run's caption and gauge on the screen. The caption is drawn once per file, the gauge at
// most once a frame while the run goes on; a question or box that opens, and the end of the
// run, always find the latest caption and position drawn.

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ArchiveBuilder.h"
#include "Global.h"
#include "Offscreen.h"
#include "WizardFixture.h"

namespace {

constexpr int kEntries = 40;

std::vector<ArchiveEntry> ManyEntries() {
    std::vector<ArchiveEntry> entries;
    for (int i = 1; i <= kEntries; ++i) {
        const std::string name = "file" + std::to_string(100 + i) + ".dat";
        entries.push_back({"%InstallDir%\\" + name, std::string(size_t(1000 + i), 'x')});
    }
    return entries;
}

std::string CaptionOf(int entry) {
    return "Файл: file" + std::to_string(100 + entry) + ".dat...";
}

// The gauge after `entries` entries: the sum of their stored sizes.
int32_t PositionAfter(int entries) {
    int32_t sum = 0;
    for (int i = 1; i <= entries; ++i) sum += 1000 + i;
    return sum;
}

class Progress : public WizardTest {
  protected:
    // The program in `folder`\Setup.exe with the archive beside it, updating C:\Q; each case
    // of a table takes a folder of its own.
    void Prepare(const std::string& folder = "C:\\Updates") {
        form.reset();
        memory.AddFile(folder + "\\ProgramFiles.dt", BuildArchive(ManyEntries()));
        memory.AddFile(folder + "\\Q\\quenlar.exe", "MZ");
        Create(folder + "\\Setup.exe");
    }
    void StartRun() {
        Start();
        // Time stands still: after the first drawing no frame is due again, so only the
        // moments that must show the latest state draw it.
        form->SetFrameClock([] { return std::chrono::steady_clock::time_point{}; });
        Key(VK_RETURN);
        ::SetWindowTextW(Hwnd(Ctl::EInstallPath), Widen(SourceDir + "\\Q").c_str());
        Key(VK_RETURN);
    }

    HWND ProgressPage() { return ::GetParent(Hwnd(Ctl::BCancelProgress)); }
    const TLabel& Caption() {
        return static_cast<const TLabel&>(form->Control(Ctl::LabelFileName));
    }
    const TCoolGauge& Gauge() {
        return static_cast<const TCoolGauge&>(form->Control(Ctl::ProgressBar));
    }

    // What the screen shows now of the caption's line and the gauge with its ring.
    Offscreen Screen() {
        Offscreen picture(338, 42);
        picture.CopyFromWindow(ProgressPage(), 24, 54);
        return picture;
    }

    // The screen shows the controls as they stand: painting them all again changes no pixel.
    // Together with the controls' state this is what the user sees.
    void ExpectOnScreen(const std::string& caption, int32_t position) {
        EXPECT_EQ(Caption().Caption(), caption);
        EXPECT_EQ(Gauge().Position(), position);
        const Offscreen shown = Screen();
        ::RedrawWindow(ProgressPage(), nullptr, nullptr,
                       RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const Offscreen fresh = Screen();
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x)
                differing += shown.Pixel(x, y) != fresh.Pixel(x, y);
        }
        EXPECT_EQ(differing, 0) << "pixels the screen had not drawn yet";
    }
};

TEST_F(Progress, QuestionsAndBoxesFindTheLatestCaptionAndPositionDrawn) {
    struct Case {
        const char* what;
        int entry;  // where the question or box comes
        std::string caption;
        int32_t position;
    };
    const Case cases[] = {
        // The target of entry 30 is locked: asked before anything of it is counted.
        {"write-failure question", 30, CaptionOf(30), PositionAfter(29)},
        // Alt+F4 waits for the messages let through after entry 30.
        {"abort question", 30, CaptionOf(30), PositionAfter(30)},
        // The data of entry 30 cannot be read: the error box at the end of the run.
        {"error box", 30, CaptionOf(30), PositionAfter(29)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        const std::string folder = "C:\\" + std::to_string(&c - cases);
        Prepare(folder);
        if (what == "write-failure question") {
            memory.AddFile(folder + "\\Q\\file130.dat", "old");
            memory.HoldLocked(folder + "\\Q\\file130.dat");
        } else if (what == "abort question") {
            sys.onCreate = [this, count = 0](const std::string&) mutable {
                if (++count == 30)
                    ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
            };
        } else {
            memory.FailReadsFrom(folder + "\\ProgramFiles.dt", BlockOffsets(ManyEntries())[29]);
        }
        int looked = 0;
        dialogs.onAsk = [&](const std::string&, ButtonSet buttons) {
            ++looked;
            ExpectOnScreen(c.caption, c.position);
            return buttons == kAbortRetryIgnore ? int(kAnswerIgnore) : int(kAnswerCancel);
        };
        dialogs.onBox = [&](const ScriptedDialogs::Call&) {
            ++looked;
            ExpectOnScreen(c.caption, c.position);
        };
        StartRun();
        EXPECT_EQ(looked, 1);
        EXPECT_EQ(form->PageIndex(), kPageFinish);
        sys.onCreate = nullptr;
    }
}

TEST_F(Progress, EachFilesCaptionIsOnTheScreenWhileItIsWrittenWithoutWaitingForAFrame) {
    Prepare();
    std::vector<std::string> seen;
    sys.onCreate = [&](const std::string&) {
        seen.push_back(Caption().Caption());
        if (seen.size() == 7) {
            // What the screen shows is what the label holds.
            ExpectOnScreen(CaptionOf(7), Gauge().Position());
        }
    };
    StartRun();
    ASSERT_EQ(seen.size(), size_t(kEntries));
    for (int i = 1; i <= kEntries; ++i) EXPECT_EQ(seen[size_t(i - 1)], CaptionOf(i));
}

// Looking at the messages after every small file cost the wizard a third more time than the
// console on a flat folder; a click waits for the next frame instead, and no longer.
TEST_F(Progress, TheRunLooksAtTheMessagesOnceAFrame) {
    Prepare();
    auto now = std::chrono::steady_clock::time_point{};
    sys.onCreate = [&, count = 0](const std::string&) mutable {
        ++count;
        if (count == 10)
            ::PostMessageW(Hwnd(Ctl::BCancelProgress), BM_CLICK, 0, 0);
        if (count == 20)
            now += FrameGate::kFrame;
    };
    std::string askedDuring;
    dialogs.onAsk = [&](const std::string&, ButtonSet) {
        askedDuring = Caption().Caption();
        return int(kAnswerCancel);
    };
    form->SetEventClock([&] { return now; });
    StartRun();
    EXPECT_EQ(askedDuring, CaptionOf(20));
    EXPECT_EQ(form->PageIndex(), kPageFinish);
    sys.onCreate = nullptr;
}

// Stands for a screen reader in another process: each of its calls is a message to a window
// of its own.
class Caller {
  public:
    explicit Caller(std::function<void()> answer) : answer_(std::move(answer)) {
        static const ATOM kClass = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ProgressTest.Caller";
            return ::RegisterClassW(&wc);
        }();
        window_ = ::CreateWindowExW(0, MAKEINTATOM(kClass), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, nullptr, this);
    }
    ~Caller() { ::DestroyWindow(window_); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    void Call() { ::PostMessageW(window_, WM_APP, 0, 0); }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            ::SetWindowLongPtrW(window, GWLP_USERDATA,
                                LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<Caller*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_APP && self)
            self->answer_();
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    std::function<void()> answer_;
    HWND window_ = nullptr;
};

// While a reader is at work, a large file is copied in pieces of a MiB with a look at the
// messages between any two: each of its calls waited for the next 4 MiB before.
TEST_F(Progress, AReadersCallsDuringALargeFileAreAnsweredBetweenAnyTwoPieces) {
    constexpr size_t kMiB = 1 << 20;
    form.reset();
    memory.AddFile("C:\\Updates\\ProgramFiles.dt",
                   BuildArchive({{"%InstallDir%\\big.bin", std::string(9 * kMiB, 'b')}}));
    memory.AddFile("C:\\Updates\\Q\\quenlar.exe", "MZ");
    Create("C:\\Updates\\Setup.exe");
    // Time stands still but for the second the run took before the file: what it saved of
    // that pays for the reader's turns.
    auto now = std::chrono::steady_clock::time_point{};
    form->SetEventClock([&] { return now; });
    std::string staged;
    bool calling = false;
    std::vector<size_t> answeredAt;  // how much of the file was written at each answer
    Caller reader([&] {
        answeredAt.push_back(memory.Content(staged).value_or("").size());
        calling = answeredAt.back() < 9 * kMiB;
    });
    // The reader calls again once its answer is back: here, while the next piece is read.
    sys.onRead = [&] {
        if (std::exchange(calling, false))
            reader.Call();
    };
    sys.onCreate = [&](const std::string& path) {
        staged = path;
        now += std::chrono::seconds(1);
        calling = true;
    };
    Start();
    Key(VK_RETURN);
    ::SetWindowTextW(Hwnd(Ctl::EInstallPath), L"C:\\Updates\\Q");
    Key(VK_RETURN);
    ASSERT_EQ(form->PageIndex(), kPageFinish);
    std::vector<size_t> pieces;
    for (size_t mib = 1; mib <= 9; ++mib) pieces.push_back(mib * kMiB);
    EXPECT_EQ(answeredAt, pieces);
    sys.onCreate = nullptr;
    sys.onRead = nullptr;
}

TEST_F(Progress, TheEndOfTheRunLeavesTheLastCaptionAndTheFullGauge) {
    Prepare();
    StartRun();
    EXPECT_EQ(form->PageIndex(), kPageFinish);
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(Caption().Caption(), CaptionOf(kEntries));
    EXPECT_EQ(Gauge().Position(), Gauge().Max());
}

}  // namespace
