// TLumLabel: the text draws of each style (offsets, colours, flags, order), its settings and
// their repaints, auto-size, and real pixels of the shifted, shadowed face.

#include "Offscreen.h"
#include "RecordingCanvas.h"
#include "TestWindow.h"
#include "lumlabel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Differs from the copy colours in the tables, so the face can be told from its shadow or border
// copies.
constexpr TColor kFace = 0x00123456;

// One text draw, reduced to its shift from the face and its colour.
struct Copy {
    int dx, dy;
    TColor color;
    // Lets whole vectors be compared, which checks the number and the order of the draws along
    // with their values. Order matters because later draws cover earlier ones.
    bool operator==(const Copy&) const = default;
};
// GoogleTest calls this to show a mismatch. The stream is set back to decimal, so numbers printed
// after the colour are not affected.
void PrintTo(const Copy& c, std::ostream* out) {
    *out << "(" << c.dx << ", " << c.dy << ", " << std::hex << c.color << std::dec << ")";
}

// The draws of one paint, as offsets from the text rectangle (1, 0, Width + 1, Height).
std::vector<Copy> DrawsOf(TLumLabel& label) {
    // Paints into a recording canvas and reads the text draws back. Each rectangle must keep the
    // label's full size, so a copy is shifted, not clipped or shrunk. The face itself starts at x
    // = 1, which is taken off: a shadow of width 3 is drawn at left 4, top 3 and comes out as (3,
    // 3).
    Offscreen out(label.Width(), label.Height());
    RecordingCanvas canvas(out.dc());
    label.PaintTo(canvas);
    std::vector<Copy> draws;
    for (const CanvasEvent& e : canvas.TextDraws()) {
        EXPECT_EQ(e.rect.right - e.rect.left, label.Width());
        EXPECT_EQ(e.rect.bottom - e.rect.top, label.Height());
        EXPECT_EQ(e.text, label.Caption());
        draws.push_back({e.rect.left - 1, e.rect.top, e.color});
    }
    return draws;
}

// A font change refits the bounds: the rectangle is set last.
TLumLabel& Styled(TLumLabel& label) {
    label.SetCaption("Квенлар");
    TFontDesc font;
    font.Color = kFace;
    label.SetFont(font);
    label.SetBounds(10, 10, 80, 20);
    return label;
}

// Counts paints as they start, before the base class draws.
class CountingLabel : public TLumLabel {
  public:
    int paints = 0;

  protected:
    void Paint(Canvas& canvas) override {
        ++paints;
        TLumLabel::Paint(canvas);
    }
};

}  // namespace

TEST(LumLabel, NewLabelIsSmallTransparentAndPlain) {
    TLumLabel label;
    EXPECT_EQ(label.Width(), 50);
    EXPECT_EQ(label.Height(), 17);
    EXPECT_TRUE(label.Transparent());
    EXPECT_EQ(label.TextStyle(), tsNone);
    EXPECT_EQ(label.BorderColor(), clWhite);
    EXPECT_EQ(label.BorderWidth(), 0);
    EXPECT_EQ(label.ShadowColor(), clBlack);
    EXPECT_EQ(label.ShadowWidth(), 0);
    EXPECT_TRUE(label.AutoSize());
    EXPECT_TRUE(label.ShowAccelChar());
    // Without a style the label makes a single unshifted draw in its font colour.
    label.SetCaption("x");
    EXPECT_EQ(DrawsOf(label), (std::vector<Copy>{{0, 0, label.Font().Color()}}));
}

// The face comes last in every enabled style, so it lies on top of its copies. A disabled label
// drops the style altogether and makes one unshifted draw in grey.
TEST(LumLabel, EachStyleDrawsItsCopiesThenTheFace) {
    // For each pair of distances (1,1), (1,2), (2,1), (2,2) the four sign combinations follow in
    // the order ++, +-, -+, --. That makes 4 * 2 * 2 = 16 copies, and the face is the 17th draw.
    const std::vector<Copy> border2 = {
        {1, 1, clBlue},   {1, -1, clBlue},  {-1, 1, clBlue},  {-1, -1, clBlue}, {1, 2, clBlue},
        {1, -2, clBlue},  {-1, 2, clBlue},  {-1, -2, clBlue}, {2, 1, clBlue},   {2, -1, clBlue},
        {-2, 1, clBlue},  {-2, -1, clBlue}, {2, 2, clBlue},   {2, -2, clBlue},  {-2, 2, clBlue},
        {-2, -2, clBlue}, {0, 0, kFace}};
    const struct {
        const char* name;
        std::function<void(TLumLabel&)> set;
        std::vector<Copy> draws;
    } cases[] = {
        {"none", [](auto&) {}, {{0, 0, kFace}}},
        {"raised",
         [](auto& l) { l.SetTextStyle(tsRaised); },
         {{1, 1, clBtnShadow}, {-1, -1, clBtnHighlight}, {0, 0, kFace}}},
        {"recessed",
         [](auto& l) { l.SetTextStyle(tsRecessed); },
         {{1, 1, clBtnHighlight}, {-1, -1, clBtnShadow}, {0, 0, kFace}}},
        {"shadow 3",
         [](auto& l) {
             // A single copy, shifted right and down by the shadow width, goes under the face.
             l.SetTextStyle(tsShadow);
             l.SetShadowWidth(3);
             l.SetShadowColor(clRed);
         },
         {{3, 3, clRed}, {0, 0, kFace}}},
        {"shadow 0 lies under the face",
         [](auto& l) { l.SetTextStyle(tsShadow); },
         {{0, 0, clBlack}, {0, 0, kFace}}},
        {"border 0: the face only",
         [](auto& l) {
             // The width keeps its default of 0, so there are no distances to step through and no
             // copies are made.
             l.SetTextStyle(tsBorder);
             l.SetBorderColor(clBlue);
         },
         {{0, 0, kFace}}},
        {"border 1",
         [](auto& l) {
             l.SetTextStyle(tsBorder);
             l.SetBorderColor(clBlue);
             l.SetBorderWidth(1);
         },
         {{1, 1, clBlue}, {1, -1, clBlue}, {-1, 1, clBlue}, {-1, -1, clBlue}, {0, 0, kFace}}},
        {"border 2: diagonals only",
         [](auto& l) {
             l.SetTextStyle(tsBorder);
             l.SetBorderColor(clBlue);
             l.SetBorderWidth(2);
         },
         border2},
        {"a style outside the five draws like none",
         [](auto& l) { l.SetTextStyle(static_cast<TTextStyle>(9)); },
         {{0, 0, kFace}}},
        {"disabled raised: one draw in grey",
         [](auto& l) {
             // Raised would normally give three draws; disabling must remove both edges, not just
             // recolour the face.
             l.SetTextStyle(tsRaised);
             l.SetEnabled(false);
         },
         {{0, 0, clGrayText}}},
        {"disabled border 2: one draw in grey",
         [](auto& l) {
             l.SetTextStyle(tsBorder);
             l.SetBorderWidth(2);
             l.SetEnabled(false);
         },
         {{0, 0, clGrayText}}},
        {"disabled shadow",
         [](auto& l) {
             l.SetTextStyle(tsShadow);
             l.SetShadowWidth(4);
             l.SetEnabled(false);
         },
         {{0, 0, clGrayText}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLumLabel label;
        // Must run before the row's own settings. It gives the label its face colour and a known
        // 80 x 20 rectangle, against which the draws are checked.
        Styled(label);
        c.set(label);
        EXPECT_EQ(DrawsOf(label), c.draws);
    }
}

// Calls the copy generator directly, with no label or canvas, so that large widths stay cheap to
// test. Every distance from 1 to the width is paired with every other in four directions: width 3
// gives 4 * 3 * 3 = 36 copies, width 255 gives 260100. Width 0 gives none, so the face is not
// among the generated copies.
TEST(LumLabel, OutlineDrawCountGrowsWithTheSquareOfTheWidth) {
    for (int width : {0, 1, 3, 10, 255}) {
        LumLabelLook look;
        look.TextStyle = tsBorder;
        // The width is stored in a byte, so 255 is the largest value that can be tried.
        look.BorderWidth = uint8_t(width);
        int copies = 0, onAxis = 0;
        ForEachTextCopy(look, [&](int dx, int dy, TColor) {
            ++copies;
            // A shift along one axis alone, such as (2, 0), must never occur; the outline is made
            // of diagonal shifts.
            if (dx == 0 || dy == 0)
                ++onAxis;
        });
        EXPECT_EQ(copies, 4 * width * width) << width;
        EXPECT_EQ(onAxis, 0) << width;
    }
}

TEST(LumLabel, FlagsOfEveryDraw) {
    const struct {
        TAlignment alignment;
        bool wordWrap, showAccelChar;
        // Flags expected on every text draw. DT_LEFT is zero, so the left-aligned rows match
        // whether or not they name it. DT_NOPREFIX appears exactly where accelerator characters
        // are off.
        UINT flags;
    } cases[] = {
        {taLeftJustify, false, true, DT_LEFT | DT_EXPANDTABS},
        {taRightJustify, false, true, DT_RIGHT | DT_EXPANDTABS},
        {taCenter, false, true, DT_CENTER | DT_EXPANDTABS},
        {taLeftJustify, true, true, DT_EXPANDTABS | DT_WORDBREAK},
        {taCenter, true, false, DT_CENTER | DT_EXPANDTABS | DT_WORDBREAK | DT_NOPREFIX},
        {taRightJustify, false, false, DT_RIGHT | DT_EXPANDTABS | DT_NOPREFIX},
    };
    for (const auto& c : cases) {
        TLumLabel label;
        Styled(label);
        // Raised gives three draws, two edges and the face, so the flags are checked on the copies
        // as well as on the face.
        label.SetTextStyle(tsRaised);
        label.SetAlignment(c.alignment);
        label.SetWordWrap(c.wordWrap);
        label.SetShowAccelChar(c.showAccelChar);
        label.SetBounds(10, 10, 80, 20);  // word wrap refits; keep the rectangle
        Offscreen out(80, 20);
        RecordingCanvas canvas(out.dc());
        label.PaintTo(canvas);
        const auto draws = canvas.TextDraws();
        // Has to stop the test here: with an empty list the loop below would pass without checking
        // anything.
        ASSERT_EQ(draws.size(), 3u);
        for (const auto& d : draws) EXPECT_EQ(d.flags, c.flags) << std::hex << d.flags;
    }
}

TEST(LumLabel, OpaqueLabelFillsFirstTransparentDrawsNoBackground) {
    TLumLabel label;
    Styled(label);
    label.SetTextStyle(tsRaised);
    {
        Offscreen out(80, 20);
        RecordingCanvas canvas(out.dc());
        label.PaintTo(canvas);
        // A transparent label must leave whatever lies behind it, so no fill may be recorded at
        // any point of the paint.
        for (const auto& e : canvas.events) EXPECT_NE(e.kind, CanvasEvent::Fill);
        // Guards the call to front() below, which is undefined on an empty vector.
        ASSERT_FALSE(canvas.events.empty());
        EXPECT_EQ(canvas.events.front().kind, CanvasEvent::BrushClear);
    }
    label.SetTransparent(false);
    label.SetColor(clRed);
    // With no glyphs, the pixels read below can show only the fill.
    label.SetCaption("");
    Offscreen out(80, 20);
    RecordingCanvas canvas(out.dc());
    label.PaintTo(canvas);
    ASSERT_GE(canvas.events.size(), 2u);
    // The fill comes first and covers the whole label. The brush is cleared only afterwards, so
    // the text draws do not paint a background of their own.
    EXPECT_EQ(canvas.events[0].kind, CanvasEvent::Fill);
    EXPECT_EQ(canvas.events[0].color, clRed);
    const RECT all{0, 0, 80, 20};
    EXPECT_TRUE(::EqualRect(&canvas.events[0].rect, &all));
    EXPECT_EQ(canvas.events[1].kind, CanvasEvent::BrushClear);
    EXPECT_EQ(out.Pixel(0, 0), Rgb(255, 0, 0));  // column 0 too, which the face never reaches
    EXPECT_EQ(out.Pixel(79, 19), Rgb(255, 0, 0));
}

// The two widths have different limits. BorderWidth takes the full byte range, while ShadowWidth
// takes 9 but ignores 10 and above: the old value stays, it is not cut down to 9, and nothing
// repaints.
TEST(LumLabel, SettingsRepaintOnlyWhenTheyChange) {
    const struct {
        const char* name;
        std::function<void(TLumLabel&)> set;
        int paints;
        // Optional check of the value after the write; rows with nullptr check the paint count
        // alone.
        std::function<bool(const TLumLabel&)> holds;
    } cases[] = {
        {"TextStyle same", [](auto& l) { l.SetTextStyle(tsNone); }, 0, nullptr},
        {"TextStyle", [](auto& l) { l.SetTextStyle(tsBorder); }, 1,
         [](auto& l) { return l.TextStyle() == tsBorder; }},
        {"BorderColor same", [](auto& l) { l.SetBorderColor(clWhite); }, 0, nullptr},
        {"BorderColor", [](auto& l) { l.SetBorderColor(clRed); }, 1, nullptr},
        {"BorderWidth same", [](auto& l) { l.SetBorderWidth(0); }, 0, nullptr},
        {"BorderWidth 255 accepted", [](auto& l) { l.SetBorderWidth(255); }, 1,
         [](auto& l) { return l.BorderWidth() == 255; }},
        {"ShadowColor same", [](auto& l) { l.SetShadowColor(clBlack); }, 0, nullptr},
        {"ShadowColor", [](auto& l) { l.SetShadowColor(clBlue); }, 1, nullptr},
        {"ShadowWidth same", [](auto& l) { l.SetShadowWidth(0); }, 0, nullptr},
        {"ShadowWidth 9", [](auto& l) { l.SetShadowWidth(9); }, 1,
         [](auto& l) { return l.ShadowWidth() == 9; }},
        {"ShadowWidth 10 ignored", [](auto& l) { l.SetShadowWidth(10); }, 0,
         [](auto& l) { return l.ShadowWidth() == 0; }},
        {"ShadowWidth 255 ignored", [](auto& l) { l.SetShadowWidth(255); }, 0,
         [](auto& l) { return l.ShadowWidth() == 0; }},
        {"Caption same", [](auto& l) { l.SetCaption("Квенлар"); }, 0, nullptr},
        {"Caption repaints and keeps the bounds",
         [](auto& l) { l.SetCaption("Квенлар, a much longer caption than the label"); }, 1,
         [](auto& l) { return l.Width() == 80 && l.Height() == 20; }},
    };
    TestWindow window(200, 60, clWhite);
    window.Show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared after the window, so each label is destroyed while its parent still exists.
        CountingLabel label;
        Styled(label);
        label.SetParent(&window);
        ::UpdateWindow(window.Handle());
        // The update above has already carried out the first paint of the new label, so from here
        // on only the row's write can cause one. The second update forces any paint it left
        // pending. Several invalidations in one write would merge into a single paint.
        label.paints = 0;
        c.set(label);
        ::UpdateWindow(window.Handle());
        EXPECT_EQ(label.paints, c.paints);
        // An empty std::function throws when called, hence the test.
        if (c.holds) {
            EXPECT_TRUE(c.holds(label));
        }
    }
}

TEST(LumLabel, AutoSizeFitsOnLoadAndFontChangesButNotOnCaption) {
    // Measures directly through GDI, independently of the label: width from the text extent,
    // height from the font metrics. The font is selected after the probe is created, so its guard
    // is destroyed before the device context goes away.
    auto measure = [](const TFont& font, const wchar_t* text) {
        Offscreen probe(1, 1);
        SelectedObject select(probe.dc(), font.Handle());
        SIZE extent{};
        ::GetTextExtentPoint32W(probe.dc(), text, int(wcslen(text)), &extent);
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(probe.dc(), &metrics);
        return SIZE{extent.cx, metrics.tmHeight};
    };
    TLumLabel label;
    label.SetBounds(56, 26, 167, 25);
    TFontDesc font;
    font.Height = -21;
    font.Bold = true;
    font.Color = 0x00FFCC99;
    label.SetFont(font);
    label.SetCaption("Квенлар");
    // The font was set while the caption was still empty, and a caption change does not refit this
    // label. Loaded is what brings the width in line with the text.
    label.Loaded();
    const SIZE fitted = measure(label.Font(), L"Квенлар");
    EXPECT_EQ(label.Left(), 56);
    EXPECT_EQ(label.Width(), fitted.cx);
    EXPECT_EQ(label.Height(), fitted.cy);

    // The text is now longer than the label, but the width must stay as fitted to the shorter
    // caption.
    label.SetCaption("Квенлар Квенлар");
    EXPECT_EQ(label.Width(), fitted.cx);

    // A font change does refit, and it measures the caption set above, not the one the label was
    // last fitted to.
    font.Height = -11;
    label.SetFont(font);
    EXPECT_EQ(label.Width(), measure(label.Font(), L"Квенлар Квенлар").cx);

    // A right-aligned label keeps its right edge when it is fitted: 100 + 200 = 300 before and
    // after, so Left has to move.
    TLumLabel right;
    right.SetBounds(100, 0, 200, 30);
    right.SetAlignment(taRightJustify);
    right.SetCaption("");  // an empty caption measures as one blank
    right.Loaded();
    EXPECT_EQ(right.Left() + right.Width(), 300);
    EXPECT_EQ(right.Width(), measure(right.Font(), L" ").cx);

    TLabel plain;  // the base label refits on a caption change
    plain.SetCaption("Квенлар");
    const int before = plain.Width();
    plain.SetCaption("Квенлар Квенлар");
    EXPECT_GT(plain.Width(), before);
}

namespace {

// Bounding box of matching pixels. The start values are inverted, so the first Add sets all four
// sides. If nothing matches, right stays -1, which the tests use as the sign for "no ink".
struct Ink {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
};

// Accepts near-reds too: (210, 60, 60) counts, a half-blended (128, 0, 0) does not.
bool IsRed(Rgb p) {
    return p.R >= 200 && p.G <= 80 && p.B <= 80;
}
bool IsBlue(Rgb p) {
    return p.B >= 200 && p.R <= 80 && p.G <= 80;
}

// Visits every pixel and takes the colour test as a plain function, so the same scan serves red
// and blue.
Ink InkOf(const Offscreen& out, bool (*match)(Rgb)) {
    Ink ink;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (match(out.Pixel(x, y)))
                ink.Add(x, y);
    return ink;
}

}  // namespace

TEST(LumLabel, RealPixelsShiftedFaceAndItsShadow) {
    TLumLabel label;
    label.SetBounds(0, 0, 60, 40);
    TFontDesc font;
    font.Height = -28;
    font.Bold = true;
    font.Color = clRed;
    label.SetFont(font);
    label.SetCaption("HI");
    // Set again because the font change refits the label, and its size must match the 60 x 40
    // bitmaps.
    label.SetBounds(0, 0, 60, 40);

    // Where DrawText itself puts the glyphs at x = 0.
    Offscreen reference(60, 40);
    {
        // The reference uses the same font, text and flags as a plain left-aligned label, but
        // starts at x = 0. Any difference in position therefore comes from the label and not from
        // the glyphs' own side bearing.
        Canvas canvas(reference.dc());
        canvas.SetBrushClear();
        canvas.SelectFont(label.Font());
        canvas.SetFontColor(clRed);
        RECT r{0, 0, 60, 40};
        canvas.DrawText("HI", r, DT_LEFT | DT_EXPANDTABS);
    }
    const Ink at0 = InkOf(reference, IsRed);
    // Without ink, both boxes would hold only their start values and the comparisons below would
    // mean nothing.
    ASSERT_GE(at0.right, 0);

    Offscreen plain(60, 40);
    {
        Canvas canvas(plain.dc());
        label.PaintTo(canvas);
    }
    const Ink face = InkOf(plain, IsRed);
    // The face is moved one column to the right and not down at all.
    EXPECT_EQ(face.left, at0.left + 1);
    EXPECT_EQ(face.top, at0.top);

    label.SetTextStyle(tsShadow);
    label.SetShadowWidth(3);
    label.SetShadowColor(clBlue);
    Offscreen shadowed(60, 40);
    {
        Canvas canvas(shadowed.dc());
        label.PaintTo(canvas);
    }
    // The shadow is compared at its right and bottom edges, where it sticks out from under the
    // face. Its left and top parts may be covered by the red drawn over it.
    const Ink red = InkOf(shadowed, IsRed), blue = InkOf(shadowed, IsBlue);
    ASSERT_GE(blue.right, 0) << "no shadow";
    // Turning the shadow on must not move the face.
    EXPECT_EQ(red.left, face.left);
    EXPECT_EQ(blue.right, red.right + 3);
    EXPECT_EQ(blue.bottom, red.bottom + 3);

    // The shadow settings stay in place, so this shows on real pixels that disabling hides both
    // the shadow and the font colour.
    label.SetEnabled(false);
    Offscreen disabled(60, 40);
    {
        Canvas canvas(disabled.dc());
        label.PaintTo(canvas);
    }
    // A right edge below 0 means that no pixel of that colour was found.
    EXPECT_LT(InkOf(disabled, IsRed).right, 0);
    EXPECT_LT(InkOf(disabled, IsBlue).right, 0);
    const Rgb grey = ToRgb(::GetSysColor(COLOR_GRAYTEXT));
    int greyPixels = 0;
    // Each comparison adds 1 or 0. Only exact matches with the system grey count, so blended edge
    // pixels are left out, and a modest minimum is enough to show that text was drawn.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) greyPixels += disabled.Pixel(x, y) == grey;
    EXPECT_GT(greyPixels, 20);
}
