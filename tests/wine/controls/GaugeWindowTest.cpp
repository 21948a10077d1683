// The gauge in a real window: which writes repaint (counted), that a write has drawn when it
// returns, the container's ring, and a failing paint reaching the general error report.

#include "CoolGauge.h"
#include "Offscreen.h"
#include "TestWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Counts the paints that reach the gauge. The counter goes up before the base class paints, so a
// paint that throws is counted like one that succeeds; the "%D" row of the look test depends on
// this.
class CountingGauge : public TCoolGauge {
  public:
    int paints = 0;

  protected:
    void Paint(Canvas& canvas) override {
        ++paints;
        TCoolGauge::Paint(canvas);
    }
};

// The wizard's progress page: the gauge at (26, 74) on a 384 x 202 page.
struct GaugeOnPage {
    // The page is declared before the gauge, so the gauge is destroyed first, while its parent
    // still exists.
    TestWindow page{384, 202};
    CountingGauge gauge;

    // With the default width the gauge covers columns 26 to 358 and rows 74 to 93; the pixel
    // positions in the tests follow from that. The page is shown last, when parent and bounds are
    // already set.
    explicit GaugeOnPage(int width = 333) {
        gauge.SetParent(&page);
        gauge.SetBounds(26, 74, width, 20);
        page.Show();
    }
    // Copies the page as it stands and does not settle first. A test that expects pending repaints
    // to be visible has to call Settle itself; one that checks for immediate drawing must not.
    Offscreen Capture() {
        Offscreen out(384, 202);
        out.CopyFromWindow(page.Handle(), 0, 0);
        return out;
    }
};

// Min is written twice because a limit that meets the other one is refused. To go from 0..100 to
// -10..0, Min must drop first, or Max 0 would meet Min 0. To go to a range above the old Max, the
// first Min write is refused and the second succeeds once Max has grown. Position comes last,
// since limit writes can pull it along.
void SetLimits(TCoolGauge& gauge, int32_t min, int32_t max, int32_t position) {
    gauge.SetMin(min);
    gauge.SetMax(max);
    gauge.SetMin(min);
    gauge.SetPosition(position);
    ASSERT_EQ(gauge.Min(), min);
    ASSERT_EQ(gauge.Max(), max);
    ASSERT_EQ(gauge.Position(), position);
}

}  // namespace

// The repaint counts follow from the fill width, Width * Position / Max; Min does not enter, so 50
// in 50..100 gives 333 * 50 / 100 = 166.5. A position write repaints if the new exact width
// differs from the whole columns already drawn. At width 50, 9 gives 4.5 and draws 4, and 8 gives
// exactly 4, so nothing repaints. A refused write goes through the same comparison: 99.9 against
// 99 repaints, 0 against 0 does not. With Max 0 there is no quotient, and the refusal repaints.
TEST(GaugeWindow, LimitAndPositionWrites) {
    const struct {
        const char* name;
        int width;
        int32_t min, max, position;
        std::function<void(TCoolGauge&)> write;
        int32_t min2, max2, position2;
        // Paints expected from the write alone, not from setting up the row.
        int paints;
    } cases[] = {
        {"Min to its value", 333, 0, 100, 30, [](auto& g) { g.SetMin(0); }, 0, 100, 30, 0},
        {"Min at Max: refused, repaints", 333, 0, 100, 30, [](auto& g) { g.SetMin(100); }, 0, 100,
         30, 1},
        {"Min above Position pulls it up", 333, 0, 100, 30, [](auto& g) { g.SetMin(60); }, 60, 100,
         60, 1},
        {"Min below Position", 333, 0, 100, 30, [](auto& g) { g.SetMin(10); }, 10, 100, 30, 1},
        {"Max to its value", 333, 0, 100, 30, [](auto& g) { g.SetMax(100); }, 0, 100, 30, 0},
        {"Max 0 over Min 0: refused", 333, 0, 100, 30, [](auto& g) { g.SetMax(0); }, 0, 100, 30, 1},
        {"Max below Position pulls it down", 333, 0, 100, 30, [](auto& g) { g.SetMax(20); }, 0, 20,
         20, 1},
        {"Position to its value", 333, 0, 100, 30, [](auto& g) { g.SetPosition(30); }, 0, 100, 30,
         0},
        {"Position above Max: refused, 99.9 not whole", 333, 0, 100, 30,
         [](auto& g) { g.SetPosition(101); }, 0, 100, 30, 1},
        {"Position above Max: refused, 0 whole", 333, 0, 100, 0,
         [](auto& g) { g.SetPosition(101); }, 0, 100, 0, 0},
        {"Position below Min: refused, 166.5", 333, 50, 100, 50, [](auto& g) { g.SetPosition(49); },
         50, 100, 50, 1},
        {"width 50: 9 -> 8 keeps the drawn 4", 50, 0, 100, 9, [](auto& g) { g.SetPosition(8); }, 0,
         100, 8, 0},
        {"width 50: 9 -> 10", 50, 0, 100, 9, [](auto& g) { g.SetPosition(10); }, 0, 100, 10, 1},
        {"width 333 of 666: 1 -> 3", 333, 0, 666, 1, [](auto& g) { g.SetPosition(3); }, 0, 666, 3,
         1},
        {"Max 0 repaints a refusal too", 100, -10, 0, -5, [](auto& g) { g.SetPosition(5); }, -10, 0,
         -5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page for each row, so no limits or drawn width carry over from the row before.
        GaugeOnPage fixture(c.width);
        SetLimits(fixture.gauge, c.min, c.max, c.position);
        // Paints still owed to the setup have to happen before the counter is cleared, or they
        // would be charged to the write.
        Settle();
        fixture.gauge.paints = 0;
        c.write(fixture.gauge);
        // Nothing settles between the write and this check, so a repaint counts only if it ran
        // inside the setter.
        EXPECT_EQ(fixture.gauge.paints, c.paints);
        EXPECT_EQ(fixture.gauge.Min(), c.min2);
        EXPECT_EQ(fixture.gauge.Max(), c.max2);
        EXPECT_EQ(fixture.gauge.Position(), c.position2);
    }
}

// Each property gets a write of its present value, which must not paint, and a write of a new one,
// which must paint once. The text comparison is case-sensitive: "%D%%" counts as a change from
// "%d%%".
TEST(GaugeWindow, LookWritesRepaintOnlyOnChange) {
    const struct {
        const char* name;
        std::function<void(TCoolGauge&)> write;
        int paints;
    } cases[] = {
        {"BackColor same", [](auto& g) { g.SetBackColor(clWhite); }, 0},
        {"BackColor", [](auto& g) { g.SetBackColor(clBlack); }, 1},
        {"BorderStyle same", [](auto& g) { g.SetBorderStyle(bsSingle); }, 0},
        {"BorderStyle", [](auto& g) { g.SetBorderStyle(bsNone); }, 1},
        {"ForeColor1 same", [](auto& g) { g.SetForeColor1(clBlue); }, 0},
        {"ForeColor1", [](auto& g) { g.SetForeColor1(clWhite); }, 1},
        {"ForeColor2 same", [](auto& g) { g.SetForeColor2(clRed); }, 0},
        {"ForeColor2", [](auto& g) { g.SetForeColor2(0x00FF8080); }, 1},
        {"Style same", [](auto& g) { g.SetStyle(sDithered); }, 0},
        {"Style", [](auto& g) { g.SetStyle(sSolid); }, 1},
        {"Text same", [](auto& g) { g.SetText("%d%%"); }, 0},
        {"Text differs in case only", [](auto& g) { g.SetText("%D%%"); }, 1},
    };
    // One gauge serves all rows, so each row has to put every property back before its own write.
    GaugeOnPage fixture;
    fixture.gauge.SetText("%d%%");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the defaults, then count the write alone.
        fixture.gauge.SetBackColor(clWhite);
        fixture.gauge.SetBorderStyle(bsSingle);
        fixture.gauge.SetForeColor1(clBlue);
        fixture.gauge.SetForeColor2(clRed);
        fixture.gauge.SetStyle(sDithered);
        fixture.gauge.SetText("%d%%");
        Settle();
        // The resets above may have painted too; only the write below is to be counted.
        fixture.gauge.paints = 0;
        Application().SetErrorSink([](const std::string&) {});  // "%D" is no conversion of ours
        c.write(fixture.gauge);
        Application().SetErrorSink({});
        EXPECT_EQ(fixture.gauge.paints, c.paints);
        // Holds for the "%D" row as well, although its paint ends in the error sink.
        EXPECT_FALSE(fixture.gauge.FillDirty());
    }
}

// Without a parent no window handle is created, so the setters only store values. The fill stays
// marked dirty because no paint has drawn it yet.
TEST(GaugeWindow, WritesBeforeTheWindowExistsPaintNothing) {
    CountingGauge gauge;
    gauge.SetMax(50);
    gauge.SetPosition(20);
    gauge.SetForeColor1(clWhite);
    EXPECT_EQ(gauge.paints, 0);
    EXPECT_FALSE(gauge.HandleAllocated());
    EXPECT_TRUE(gauge.FillDirty());
}

TEST(GaugeWindow, PositionWriteHasDrawnWhenItReturns) {
    GaugeOnPage fixture;
    // No text, no border and a solid style leave just fill or background at the probed pixels.
    fixture.gauge.SetText("");
    fixture.gauge.SetBorderStyle(bsNone);
    fixture.gauge.SetStyle(sSolid);
    fixture.gauge.SetForeColor1(clRed);
    Settle();
    // Position is still 0, so column 100 of the gauge is background. This shows that the red found
    // later comes from the write below.
    EXPECT_EQ(fixture.Capture().Pixel(26 + 100, 84), Rgb(255, 255, 255));
    fixture.gauge.SetPosition(50);  // 166.5 -> 166 columns; no message runs before the capture
    const Offscreen shown = fixture.Capture();
    // 166 filled columns are 0 to 165, so 165 is the last red one and 166 the first white one.
    EXPECT_EQ(shown.Pixel(26 + 165, 84), Rgb(255, 0, 0));
    EXPECT_EQ(shown.Pixel(26 + 166, 84), Rgb(255, 255, 255));
}

TEST(GaugeWindow, NewSizeRepaintsTheWholeGauge) {
    GaugeOnPage fixture;
    fixture.gauge.SetText("");
    fixture.gauge.SetBorderStyle(bsNone);
    fixture.gauge.SetStyle(sSolid);
    fixture.gauge.SetForeColor1(clRed);
    fixture.gauge.SetPosition(50);
    Settle();
    // At width 333 the fill reaches column 165, so column 150 starts red. Without this check,
    // finding it white after the resize would prove little.
    ASSERT_EQ(fixture.Capture().Pixel(26 + 150, 84), Rgb(255, 0, 0));
    fixture.gauge.SetWidth(200);  // shrinking uncovers nothing, yet the fill is now 100 wide
    Settle();
    const Offscreen shown = fixture.Capture();
    // 200 * 50 / 100 = 100 columns, so 99 is the last filled one. Column 150 is still inside the
    // gauge and must have been redrawn as background.
    EXPECT_EQ(shown.Pixel(26 + 99, 84), Rgb(255, 0, 0));
    EXPECT_EQ(shown.Pixel(26 + 150, 84), Rgb(255, 255, 255));
}

TEST(GaugeWindow, ContainerDrawsTheSunkenRing) {
    GaugeOnPage fixture;
    const Offscreen out = fixture.Capture();
    const Rgb shadow = ToRgb(::GetSysColor(COLOR_BTNSHADOW));
    const Rgb highlight = ToRgb(::GetSysColor(COLOR_BTNHIGHLIGHT));
    const Rgb face = ToRgb(::GetSysColor(COLOR_BTNFACE));
    // If a system colour scheme gave the ring the colour of the page, the pixel checks below could
    // not tell a drawn ring from a missing one.
    ASSERT_NE(shadow, face);
    ASSERT_NE(highlight, face);
    // The ring lies one pixel outside the gauge: shadow on top and left, highlight on right and
    // bottom. The top line stops at column 358 and the left one at row 93, so the top right and
    // bottom left corners belong to neither colour.
    for (int x = 25; x <= 358; ++x) ASSERT_EQ(out.Pixel(x, 73), shadow) << "row 73, x " << x;
    for (int y = 73; y <= 93; ++y) ASSERT_EQ(out.Pixel(25, y), shadow) << "column 25, y " << y;
    for (int y = 74; y <= 94; ++y) ASSERT_EQ(out.Pixel(359, y), highlight) << "column 359, y " << y;
    for (int x = 26; x <= 359; ++x) ASSERT_EQ(out.Pixel(x, 94), highlight) << "row 94, x " << x;
    EXPECT_EQ(out.Pixel(359, 73), face);  // the two unpainted corners
    EXPECT_EQ(out.Pixel(25, 94), face);
    EXPECT_EQ(out.Pixel(24, 72), face);
    EXPECT_EQ(out.Pixel(360, 95), face);
    // Inside lies the gauge itself: its border in the font colour, then the white background.
    EXPECT_EQ(out.Pixel(26, 74), ToRgb(::GetSysColor(COLOR_WINDOWTEXT)));
    EXPECT_EQ(out.Pixel(300, 80), Rgb(255, 255, 255));
}

TEST(GaugeWindow, RingFollowsMovesAndVisibility) {
    GaugeOnPage fixture(100);
    const Rgb shadow = ToRgb(::GetSysColor(COLOR_BTNSHADOW));
    const Rgb face = ToRgb(::GetSysColor(COLOR_BTNFACE));
    ASSERT_EQ(fixture.Capture().Pixel(25, 73), shadow);

    // The ring must move along: its top left corner goes to (39, 119), and its bottom right one to
    // (40 + 100, 120 + 20) = (140, 140).
    fixture.gauge.SetBounds(40, 120, 100, 20);
    Settle();
    Offscreen moved = fixture.Capture();
    EXPECT_EQ(moved.Pixel(25, 73), face);
    EXPECT_EQ(moved.Pixel(60, 94), face);  // the old highlight row
    EXPECT_EQ(moved.Pixel(39, 119), shadow);
    EXPECT_EQ(moved.Pixel(140, 140), ToRgb(::GetSysColor(COLOR_BTNHIGHLIGHT)));

    fixture.gauge.SetVisible(false);
    Settle();
    EXPECT_EQ(fixture.Capture().Pixel(39, 119), face);

    // Shown again first, so that the missing ring can only be due to Ctl3D being off.
    fixture.gauge.SetVisible(true);
    fixture.gauge.SetCtl3D(false);
    Settle();
    EXPECT_EQ(fixture.Capture().Pixel(39, 119), face);
}

TEST(GaugeWindow, FailingPaintGoesToTheErrorReportAndLeavesTheWindowAlone) {
    GaugeOnPage fixture;
    fixture.gauge.SetPosition(37);
    Settle();
    const Offscreen before = fixture.Capture();

    std::vector<std::string> reports;
    Application().SetErrorSink([&](const std::string& text) { reports.push_back(text); });
    fixture.gauge.SetText("%s%%");  // repaints at once: the paint fails
    Settle();
    // A position write paints at once too: its failure is reported, not thrown at the writer.
    const size_t afterText = reports.size();
    EXPECT_NO_THROW(fixture.gauge.SetPosition(38));
    EXPECT_GT(reports.size(), afterText);
    fixture.gauge.SetPosition(37);
    Settle();
    // The sink holds a reference to the local vector, so it is removed before that vector goes out
    // of scope.
    Application().SetErrorSink({});

    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("%s%%"), std::string::npos) << reports.front();
    EXPECT_EQ(reports.front().back(), '.');
    const Offscreen after = fixture.Capture();
    // Compares the gauge's own area without the ring. A failed paint must leave no partial
    // drawing, neither an erased background nor a changed fill.
    for (int y = 74; y < 94; ++y)
        for (int x = 26; x < 359; ++x)
            ASSERT_EQ(after.Pixel(x, y), before.Pixel(x, y)) << x << "," << y;

    fixture.gauge.SetText("%d%%");  // and the gauge paints again
    EXPECT_GE(fixture.gauge.paints, 1);
}
