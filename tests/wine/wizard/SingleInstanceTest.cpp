// A second Setup.exe while one runs: in the same session it brings the first to the front; a
// wizard of another session or dtool apply holding the machine's update name stops it.

#include <optional>
#include <string>
#include <thread>

#include "SingleInstance.h"
#include "WizardFixture.h"

namespace {

// Names of this test process's own, so that a wizard or a dtool running meanwhile plays no
// part.
std::wstring TestName(const wchar_t* kind) {
    return std::wstring(kind) + L"\\Polvane.Quenlar.test." +
           std::to_wstring(::GetCurrentProcessId());
}

class SecondInstance : public WizardTest {
  protected:
    const std::wstring session_ = TestName(L"Local");
    const std::wstring machine_ = TestName(L"Global");
    SingleInstance::Names Names() const { return {session_.c_str(), machine_.c_str()}; }
};

// Holds a name on a thread of its own, as a program of another session (or dtool apply)
// would: a mutex is taken again by the thread that holds it.
class OtherHolder {
  public:
    explicit OtherHolder(const std::wstring& name) {
        thread_ = std::thread([this, name] {
            const UpdateLock lock(name.c_str());
            held_ = lock.state() == UpdateLock::State::Taken;
            taken_.Set();
            release_.Wait();
        });
        taken_.Wait();
    }
    ~OtherHolder() {
        release_.Set();
        thread_.join();
    }
    bool held() const { return held_; }

  private:
    struct Event {
        KernelHandle handle{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        void Set() { ::SetEvent(handle.get()); }
        void Wait() { ::WaitForSingleObject(handle.get(), INFINITE); }
    };
    Event taken_, release_;
    bool held_ = false;
    std::thread thread_;
};

TEST_F(SecondInstance, BringsTheFirstWindowToTheFrontAndEnds) {
    Start();
    const SingleInstance first(Names());
    ASSERT_EQ(first.outcome(), SingleInstance::Outcome::Run);
    // Another window of the session has the front meanwhile.
    const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50,
                                         50, nullptr, nullptr, nullptr, nullptr);
    ::SetForegroundWindow(other);
    Pump();
    ASSERT_NE(::GetForegroundWindow(), form->Handle());

    // The first holds the machine's name on another thread here, as it would in its process.
    const OtherHolder firstsLock(machine_);
    const SingleInstance second(Names());
    Pump();
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(second.RefusalText(), "");
    EXPECT_EQ(::GetForegroundWindow(), form->Handle());
    ::DestroyWindow(other);
}

TEST_F(SecondInstance, WaitsForAFirstWindowThatIsStillBeingMade) {
    const SingleInstance first(Names());
    int looks = 0;
    const SingleInstance second(Names(), [&]() -> HWND {
        if (++looks < 3)
            return nullptr;
        Create();  // the first instance's window appears
        return SingleInstance::FindWizardWindow();
    });
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(looks, 3);
}

TEST_F(SecondInstance, RunsWhenTheNameIsHeldButNoWizardWindowComes) {
    const SingleInstance holder(Names());  // another program's, say
    const SingleInstance second(
        Names(), [] { return HWND{}; }, 200);
    EXPECT_EQ(second.outcome(), SingleInstance::Outcome::Run);
}

TEST_F(SecondInstance, TheNamesAreFreeAgainOnceTheFirstHasEnded) {
    Start();
    { const SingleInstance first(Names()); }
    {
        const OtherHolder ended(machine_);
        ASSERT_TRUE(ended.held());
    }
    const SingleInstance next(Names());
    EXPECT_EQ(next.outcome(), SingleInstance::Outcome::Run);
}

// Another session's wizard or dtool apply holds the machine's name: this session has no wizard
// to bring forward, and the program must say so and end. Also when this session's name is held
// by something that is not a wizard.
TEST_F(SecondInstance, EndsWithItsReasonWhileAnotherSessionOrDtoolUpdates) {
    const OtherHolder otherSession(machine_);
    ASSERT_TRUE(otherSession.held());
    const struct {
        const char* name;
        bool sessionHeld;
    } cases[] = {{"another session", false}, {"this session's name held", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SingleInstance> sessionHolder;
        if (c.sessionHeld)
            sessionHolder.emplace(SingleInstance::Names{session_.c_str(), L"Local\\unused"});
        const SingleInstance second(
            Names(), [] { return HWND{}; }, 100);
        EXPECT_EQ(second.outcome(), SingleInstance::Outcome::OtherUpdate);
        EXPECT_EQ(second.RefusalText(),
                  "Другое обновление программы уже выполняется. Дождитесь его окончания и "
                  "запустите обновление снова.");
    }
}

// Where the name can be neither made nor opened nobody can tell whether another update runs:
// the program does not run.
TEST_F(SecondInstance, EndsWhenItCannotTellWhetherAnotherUpdateRuns) {
    const std::wstring nowhere = L"NoSuchFolder\\" + machine_;
    const SingleInstance second({session_.c_str(), nowhere.c_str()});
    EXPECT_EQ(second.outcome(), SingleInstance::Outcome::CannotTell);
    EXPECT_NE(second.RefusalText().find("Не удалось проверить"), std::string::npos)
        << second.RefusalText();
}

}  // namespace
