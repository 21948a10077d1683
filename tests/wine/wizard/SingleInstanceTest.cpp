// A second Setup.exe in the same session while one runs.

#include <string>

#include "SingleInstance.h"
#include "WizardFixture.h"

namespace {

// A name of this test process's own, so that a wizard running on the display meanwhile
// plays no part.
std::wstring TestName() {
    return L"Local\\Polvane.Quenlar.Setup.test." + std::to_wstring(::GetCurrentProcessId());
}

class SecondInstance : public WizardTest {};

TEST_F(SecondInstance, BringsTheFirstWindowToTheFrontAndEnds) {
    Start();
    const SingleInstance first(TestName().c_str());
    ASSERT_FALSE(first.HandedOver());
    // Another window of the session has the front meanwhile.
    const HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50,
                                         50, nullptr, nullptr, nullptr, nullptr);
    ::SetForegroundWindow(other);
    Pump();
    ASSERT_NE(::GetForegroundWindow(), form->Handle());

    const SingleInstance second(TestName().c_str());
    Pump();
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(::GetForegroundWindow(), form->Handle());
    ::DestroyWindow(other);
}

TEST_F(SecondInstance, WaitsForAFirstWindowThatIsStillBeingMade) {
    const SingleInstance first(TestName().c_str());
    int looks = 0;
    const SingleInstance second(TestName().c_str(), [&]() -> HWND {
        if (++looks < 3)
            return nullptr;
        Create();  // the first instance's window appears
        return SingleInstance::FindWizardWindow();
    });
    EXPECT_TRUE(second.HandedOver());
    EXPECT_EQ(looks, 3);
}

TEST_F(SecondInstance, RunsWhenTheNameIsHeldButNoWizardWindowComes) {
    const SingleInstance holder(TestName().c_str());  // another program's, say
    const SingleInstance second(
        TestName().c_str(), [] { return HWND{}; }, 200);
    EXPECT_FALSE(second.HandedOver());
}

TEST_F(SecondInstance, TheNameIsFreeAgainOnceTheFirstHasEnded) {
    Start();
    { const SingleInstance first(TestName().c_str()); }
    const SingleInstance next(TestName().c_str());
    EXPECT_FALSE(next.HandedOver());
}

}  // namespace
