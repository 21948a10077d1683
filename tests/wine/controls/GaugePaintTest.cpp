// The gauge painted into off-screen bitmaps: the gradient, the fill width, the text, the border,
// colours, and a paint that fails.

#include "CoolGauge.h"
#include "Offscreen.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

constexpr TColor kSentinel = 0x0000FF00;  // pure green: never drawn by these gauges

Rgb Sys(int index) {
    return ToRgb(::GetSysColor(index));
}

// Paints the gauge as its window would get it.
Offscreen Render(TCoolGauge& gauge) {
    // Starts out in the sentinel colour, so a pixel the gauge fails to paint shows up as green.
    Offscreen out(gauge.Width(), gauge.Height(), kSentinel);
    Canvas canvas(out.dc());
    gauge.PaintTo(canvas);
    return out;
}

// Bare fill: no text, no border.
void MakeBare(TCoolGauge& gauge, int width, int height = 20) {
    gauge.SetBounds(0, 0, width, height);
    gauge.SetText("");
    gauge.SetBorderStyle(bsNone);
}

// A failed ASSERT leaves this helper only; the calling test goes on with its next check.
void ExpectColumn(const Offscreen& out, int x, Rgb expected) {
    for (int y = 0; y < out.height(); ++y) {
        ASSERT_EQ(out.Pixel(x, y), expected)
            << "column " << x << " row " << y << " is " << Describe(out.Pixel(x, y));
    }
}

}  // namespace

TEST(GaugePaint, NewGaugeGradientColumns) {
    TCoolGauge gauge;
    MakeBare(gauge, 100);
    gauge.SetPosition(100);
    const Offscreen out = Render(gauge);
    // Band i covers columns i * 100 / 256 up to (i + 1) * 100 / 256, rounded down, and is i + 1
    // steps from blue to red. Column 0 falls to band 2, hence red 3 and blue 252; column 50 falls
    // to band 130, hence 131 and 124.
    ExpectColumn(out, 0, {3, 0, 252});  // bands 0 and 1 are empty
    ExpectColumn(out, 50, {131, 0, 124});
    ExpectColumn(out, 99, {255, 0, 0});
}

TEST(GaugePaint, WizardGaugeGradientColumns) {
    TCoolGauge gauge;
    MakeBare(gauge, 333);
    gauge.SetForeColor1(clWhite);
    gauge.SetForeColor2(0x00FF8080);
    gauge.SetPosition(100);
    const Offscreen out = Render(gauge);
    ExpectColumn(out, 0, {254, 254, 255});
    ExpectColumn(out, 162, {129, 129, 255});
    // Red and green have only 127 steps to go. Band 126 takes the last one and begins at column
    // 163 (126 * 333 / 256), so everything to its right has the end colour.
    for (int x = 163; x < 333; ++x) ExpectColumn(out, x, {128, 128, 255});
}

TEST(GaugePaint, FillCoversExactlyTheRoundedWidth) {
    const struct {
        int width;
        int32_t min, max, position;
        int filled;
    } cases[] = {
        {333, 0, 666, 1, 0},                            // 0.5 -> 0
        {333, 0, 666, 3, 2},                            // 1.5 -> 2
        {100, 0, 8, 3, 38},                             // 37.5 -> 38
        {50, 0, 100, 9, 4},                             // 4.5 -> 4
        {100, 50, 100, 50, 50},                         // Min takes no part
        {100, 0, 100, 100, 100}, {100, -10, 0, -5, 0},  // Max 0: no fill
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " min " << c.min << " max "
                                        << c.max << " position " << c.position);
        TCoolGauge gauge;
        MakeBare(gauge, c.width);
        gauge.SetStyle(sSolid);
        gauge.SetForeColor1(clRed);
        gauge.SetMin(c.min);
        gauge.SetMax(c.max);
        gauge.SetMin(c.min);
        gauge.SetPosition(c.position);
        // Makes sure the position was taken as written; otherwise the columns below would be
        // compared with the fill of another position.
        ASSERT_EQ(gauge.Position(), c.position);
        const Offscreen out = Render(gauge);
        for (int x = 0; x < c.width; ++x) {
            // A fill of 38 covers columns 0 to 37. One row is enough, since the fill is made of
            // whole columns.
            const Rgb expected = x < c.filled ? Rgb{255, 0, 0} : Rgb{255, 255, 255};
            ASSERT_EQ(out.Pixel(x, 10), expected) << "column " << x;
        }
    }
}

TEST(GaugePaint, BorderInTheFontColourOverTheFill) {
    TCoolGauge gauge;
    gauge.SetBounds(0, 0, 60, 12);
    gauge.SetText("");
    TFontDesc font;
    font.Color = clRed;
    gauge.SetFont(font);
    gauge.SetStyle(sSolid);
    gauge.SetForeColor1(clBlack);
    gauge.SetPosition(50);  // fill the left half
    const Offscreen out = Render(gauge);
    for (int x = 0; x < 60; ++x) {
        ASSERT_EQ(out.Pixel(x, 0), Rgb(255, 0, 0)) << x;
        ASSERT_EQ(out.Pixel(x, 11), Rgb(255, 0, 0)) << x;
    }
    for (int y = 0; y < 12; ++y) {
        ASSERT_EQ(out.Pixel(0, y), Rgb(255, 0, 0)) << y;
        ASSERT_EQ(out.Pixel(59, y), Rgb(255, 0, 0)) << y;
    }
    // These pixels lie just inside the border and show that it is one pixel thick. Half of 60 is
    // 30, so column 29 is the last of the fill and column 30 the first of the background.
    EXPECT_EQ(out.Pixel(1, 1), Rgb(0, 0, 0));
    EXPECT_EQ(out.Pixel(29, 5), Rgb(0, 0, 0));
    EXPECT_EQ(out.Pixel(30, 5), Rgb(255, 255, 255));
    EXPECT_EQ(out.Pixel(58, 10), Rgb(255, 255, 255));
}

TEST(GaugePaint, SolidFillAndSystemColours) {
    const struct {
        const char* name;
        tCoolGaugeStyle style;
        TColor from, to, back;
        Rgb fill, background;
    } cases[] = {
        {"solid ignores ForeColor2", sSolid, clRed, clBlue, clWhite, {255, 0, 0}, {255, 255, 255}},
        {"dithered, equal ends: uniform",
         sDithered,
         0x00336699,
         0x00336699,
         clWhite,
         {0x99, 0x66, 0x33},
         {255, 255, 255}},
        {"dithered splits a system colour byte by byte",
         sDithered,
         clBtnFace,
         clBtnFace,
         clWhite,
         {15, 0, 0},
         {255, 255, 255}},
        {"solid resolves a system colour",
         sSolid,
         clBtnFace,
         clRed,
         clWhite,
         Sys(COLOR_BTNFACE),
         {255, 255, 255}},
        {"background resolves a system colour",
         sSolid,
         clRed,
         clRed,
         clBtnShadow,
         {255, 0, 0},
         Sys(COLOR_BTNSHADOW)},
    };
    // Position 40 on a width of 100 puts the edge between columns 39 and 40, and both are checked.
    // The dithered fill takes the bytes of clBtnFace as they are, and its low byte, the system
    // index 15, becomes red 15; a solid fill asks the system for the colour instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCoolGauge gauge;
        MakeBare(gauge, 100);
        gauge.SetStyle(c.style);
        gauge.SetForeColor1(c.from);
        gauge.SetForeColor2(c.to);
        gauge.SetBackColor(c.back);
        gauge.SetPosition(40);
        const Offscreen out = Render(gauge);
        for (int x : {0, 20, 39}) ExpectColumn(out, x, c.fill);
        for (int x : {40, 70, 99}) ExpectColumn(out, x, c.background);
    }
}

TEST(GaugePaint, FillPictureIsRebuiltOnlyWhenItMustBe) {
    TCoolGauge gauge;  // 100 x 20; the 1 x 1 placeholder until the first paint
    // The placeholder is not marked dirty. The first paint replaces it because its size differs
    // from the gauge's, so a rebuild has two triggers: the flag and the size.
    EXPECT_FALSE(gauge.FillDirty());
    EXPECT_EQ(gauge.FillSize().cx, 1);
    Render(gauge);
    EXPECT_EQ(gauge.FillSize().cx, 100);
    EXPECT_EQ(gauge.FillSize().cy, 20);
    gauge.SetStyle(sSolid);
    gauge.SetForeColor2(clBlack);  // plays no part in a solid fill, but still rebuilds
    EXPECT_TRUE(gauge.FillDirty());
    Render(gauge);
    EXPECT_FALSE(gauge.FillDirty());
    // Background, position and text are applied while painting and are not part of the fill
    // picture, so changing them must leave it valid.
    gauge.SetBackColor(clBlack);
    gauge.SetPosition(50);
    gauge.SetText("x");
    EXPECT_FALSE(gauge.FillDirty());
    // A new width needs no colour change: the next paint makes the picture anew at 120.
    gauge.SetWidth(120);
    Render(gauge);
    EXPECT_EQ(gauge.FillSize().cx, 120);
}

TEST(GaugePaint, OnePixelGaugeKeepsTheWhitePlaceholderUntilAColourIsWritten) {
    TCoolGauge gauge;
    // This is exactly the placeholder's size, so neither the size nor the flag asks for a rebuild.
    // The black background makes it clear that the white pixel comes from the fill picture.
    MakeBare(gauge, 1, 1);
    gauge.SetBackColor(clBlack);
    gauge.SetPosition(100);
    EXPECT_EQ(Render(gauge).Pixel(0, 0), Rgb(255, 255, 255));
    gauge.SetForeColor1(clBlue);  // the value it has: nothing to rebuild
    EXPECT_EQ(Render(gauge).Pixel(0, 0), Rgb(255, 255, 255));
    gauge.SetForeColor1(clBlack);  // one column: only band 255 covers it, in ForeColor2
    // Red is ForeColor2 as a new gauge has it; black, the colour just written, belongs to the
    // start of the gradient and gets no column.
    EXPECT_EQ(Render(gauge).Pixel(0, 0), Rgb(255, 0, 0));
}

TEST(GaugePaint, TextIsCentredInTheFontColour) {
    TCoolGauge gauge;
    gauge.SetBounds(0, 0, 100, 20);
    gauge.SetBorderStyle(bsNone);
    TFontDesc font;
    font.Color = clBlack;
    gauge.SetFont(font);
    gauge.SetPosition(37);
    gauge.SetStyle(sSolid);
    gauge.SetForeColor1(clWhite);  // the text alone differs from white
    const Offscreen out = Render(gauge);

    SIZE extent{};
    {
        Offscreen probe(1, 1);
        // Measures with the gauge's own font, so the expected box follows whatever font the system
        // supplies.
        SelectedObject select(probe.dc(), gauge.Font().Handle());
        ::GetTextExtentPoint32W(probe.dc(), L"37%", 3, &extent);
    }
    // The box the text must stay in: an extent of 21 would start at (100 - 21) / 2 = 39, the odd
    // pixel going to the right.
    const int x0 = (100 - extent.cx) / 2, y0 = (20 - extent.cy) / 2;
    // The bounds start inside out, so the first ink pixel sets all four; right stays -1 when there
    // is none.
    int left = 100, right = -1, top = 20, bottom = -1;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 100; ++x) {
            if (out.Pixel(x, y) == Rgb{255, 255, 255})
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GE(left, x0);
    EXPECT_LT(right, x0 + extent.cx);
    EXPECT_GE(top, y0);
    EXPECT_LT(bottom, y0 + extent.cy);
    // Centred: the ink's margins differ by the glyphs' own bearings only.
    EXPECT_LE(std::abs(left - (99 - right)), 3);
}

// The text has to be formatted before the first drawing call. If the fill or background came
// first, the throw would leave a half-painted gauge instead of the untouched sentinel.
TEST(GaugePaint, RejectedTemplateFailsThePaintAndDrawsNothing) {
    TCoolGauge gauge;
    gauge.SetText("%s%%");
    Offscreen out(100, 20, kSentinel);
    {
        Canvas canvas(out.dc());
        EXPECT_THROW(gauge.PaintTo(canvas), GaugeFormatError);
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(out.Pixel(x, y), Rgb(0, 255, 0)) << x << "," << y;
}

namespace {

// Takes every GDI object the process may still make, until it goes out of scope. Wine counts
// none for GetGuiResources, but its handle table has a limit.
class GdiExhaustion {
  public:
    GdiExhaustion() {
        // The cap ends the loop on a system whose own limit lies higher; normally a null brush
        // does.
        while (brushes_.size() < 200000) {
            HBRUSH brush = ::CreateSolidBrush(RGB(1, 2, 3));
            if (!brush)
                break;
            brushes_.push_back(brush);
        }
    }
    // Gives the handles back, so code after the scope can make GDI objects again.
    ~GdiExhaustion() {
        for (HBRUSH brush : brushes_) ::DeleteObject(brush);
    }
    // A copy would delete the same brushes a second time.
    GdiExhaustion(const GdiExhaustion&) = delete;
    GdiExhaustion& operator=(const GdiExhaustion&) = delete;
    int Taken() const { return int(brushes_.size()); }

  private:
    std::vector<HBRUSH> brushes_;
};

// How many more GDI objects the process may make now: what a leak takes shows here.
int GdiHeadroom() {
    // The temporary lives until the count has been read and then frees its brushes, so measuring
    // leaves the headroom as it was.
    return GdiExhaustion().Taken();
}

}  // namespace

TEST(GaugePaint, AFillPictureThatCouldNotBeMadeIsMadeAtTheNextPaint) {
    struct Case {
        const char* what;
        bool paintedBefore;  // the failing rebuild follows a colour change, at the same size
    };
    for (const Case c : {Case{"first paint", false}, Case{"after a colour change", true}}) {
        SCOPED_TRACE(c.what);
        TCoolGauge gauge;
        MakeBare(gauge, 100);
        gauge.SetStyle(sSolid);
        gauge.SetBackColor(clWhite);
        gauge.SetPosition(100);
        Offscreen out(100, 20, kSentinel);
        // Bitmap and canvas exist before the handles run out, so the failure can only come from
        // the gauge's own paint.
        Canvas canvas(out.dc());
        if (c.paintedBefore)
            gauge.PaintTo(canvas);
        // Marks the fill for a rebuild. In the second case the old picture has the right size, so
        // this mark alone can bring about the retry.
        gauge.SetForeColor1(clBlack);
        {
            GdiExhaustion exhausted;
            ASSERT_GT(exhausted.Taken(), 0);
            // A failed rebuild must keep its reason to rebuild. If the mark were cleared before
            // the new picture exists, the next paint would show the old blue fill.
            EXPECT_THROW(gauge.PaintTo(canvas), std::runtime_error);
        }
        // The handles are free again, and the same gauge must recover without another property
        // being written.
        gauge.PaintTo(canvas);
        ExpectColumn(out, 0, {0, 0, 0});
        ExpectColumn(out, 99, {0, 0, 0});
    }
}

TEST(GaugePaint, ThousandsOfPaintsLeakNoGdiObject) {
    TCoolGauge gauge;
    Offscreen out(100, 20);
    Canvas canvas(out.dc());
    // Painting once before the count leaves out what the gauge makes once and keeps, such as its
    // fill picture.
    gauge.PaintTo(canvas);
    const int before = GdiHeadroom();
    for (int i = 0; i < 2000; ++i) {
        // Runs through 0 to 100 again and again, so empty, partial and full fills are all painted.
        gauge.SetPosition(i % 101);
        // Ten times, at 0, 200 and so on up to 1800, each time with a colour the gauge does not
        // have yet.
        if (i % 200 == 0)
            gauge.SetForeColor1(TColor(i));  // rebuilds too
        gauge.PaintTo(canvas);
    }
    // A little slack for whatever the system keeps for itself; a leak costs thousands.
    EXPECT_GE(GdiHeadroom(), before - 50);
}
