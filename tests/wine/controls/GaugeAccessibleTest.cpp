// The gauge as a screen reader reads it: a progress bar whose value is the percentage shown,
// announced once per whole percent.

#include "AccReader.h"
#include "CoolGauge.h"
#include "TestWindow.h"
#include "WinEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GaugeAccessibility : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
        gauge.SetParent(&page);
        gauge.SetBounds(26, 74, 333, 20);
        page.Show();
    }
    void TearDown() override { ::CoUninitialize(); }

    TestWindow page{384, 202};
    TCoolGauge gauge;
};

}  // namespace

TEST_F(GaugeAccessibility, IsAProgressBarValuedByTheShownPercentage) {
    AccRef acc = ClientObject(gauge.Handle());
    ASSERT_TRUE(acc);
    EXPECT_EQ(AccRole(acc.get(), CHILDID_SELF), ROLE_SYSTEM_PROGRESSBAR);
    const struct {
        int32_t max, position;
        const char* value;
    } cases[] = {
        {100, 0, "0%"},   {100, 42, "42%"},    {200, 85, "42%"},  // 42.5 rounds to even
        {200, 87, "44%"}, {1000, 999, "100%"}, {100, 100, "100%"},
    };
    for (const auto& c : cases) {
        gauge.SetPosition(0);
        gauge.SetMax(c.max);
        gauge.SetPosition(c.position);
        EXPECT_EQ(AccValue(acc.get(), CHILDID_SELF), c.value) << c.max << " " << c.position;
    }
    // The page reads it as one of its child windows.
    const std::vector<AccItem> items = ReadWindow(page.Handle());
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].role, ROLE_SYSTEM_PROGRESSBAR);
    EXPECT_EQ(items[1].value, "100%");
}

TEST_F(GaugeAccessibility, TheValueChangeIsAnnouncedOncePerPercent) {
    gauge.SetMax(1000);
    AccRef acc = ClientObject(gauge.Handle());
    ASSERT_TRUE(acc);
    std::vector<std::string> heard;
    WinEventRecorder events(
        EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE, [&](const WinEvent& e) {
            if (e.window == gauge.Handle() && e.object == OBJID_CLIENT && e.child == CHILDID_SELF)
                heard.push_back(AccValue(acc.get(), CHILDID_SELF));
        });
    ASSERT_TRUE(events.Hooked());
    for (int32_t position = 1; position <= 1000; ++position) {
        gauge.SetPosition(position);
        if (position % 50 == 0)
            Settle();  // the events of a run arrive while it lets messages through
    }
    Settle();
    EXPECT_EQ(events.Of(EVENT_OBJECT_VALUECHANGE, gauge.Handle()).size(), 100u);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "100%");

    // Read as each event arrives, the values rise with the run.
    heard.clear();
    gauge.SetPosition(0);
    Settle();
    for (int32_t position : {5, 420, 421, 424, 426, 990}) {  // 0.5% reads as 0%
        gauge.SetPosition(position);
        Settle();
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"0%", "42%", "43%", "99%"}));

    // A bigger scale brings the percentage down: that is news too, the same percent again is not.
    heard.clear();
    gauge.SetPosition(1000);
    Settle();
    heard.clear();
    gauge.SetMax(2000);
    gauge.SetPosition(1000);
    Settle();
    EXPECT_EQ(heard, std::vector<std::string>{"50%"});
}
