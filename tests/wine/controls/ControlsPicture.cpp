// Paints the controls in their usual states into one bitmap and saves it as a BMP (the test
// step converts it to controls.png): the wizard's header labels, its gauge at 0 %, 37 % and
// 100 % with the page's ring, a bordered solid gauge, and each label style.

#include "CoolGauge.h"
#include "Container.h"
#include "Offscreen.h"
#include "lumlabel.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// The controls' own coordinates are their container's; this puts the container at (x, y).
void PaintAt(TControl& control, HDC dc, int x, int y) {
    // The offset is relative and the clip only shrinks, so without the save and restore each
    // control would be displaced and cut by the ones painted before it. The clip is given in the
    // shifted coordinates, hence it starts at 0, 0.
    const int saved = ::SaveDC(dc);
    ::OffsetViewportOrgEx(dc, x, y, nullptr);
    ::IntersectClipRect(dc, 0, 0, control.Width(), control.Height());
    {
        // The block ends the canvas before the state of the DC it draws on is restored.
        Canvas canvas(dc);
        control.PaintTo(canvas);
    }
    ::RestoreDC(dc, saved);
}

// Sets height, weight and colour only; the face stays the one a default TFontDesc has.
TFontDesc Tahoma(int height, bool bold, TColor color) {
    TFontDesc font;
    font.Height = height;
    font.Bold = bold;
    font.Color = color;
    return font;
}

class Panel : public TContainer {
  public:
    Panel(int width, int height, TColor color) {
        SetVisible(false);  // never a window here: painted into the bitmap only
        SetBounds(0, 0, width, height);
        SetColor(color);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "controls.bmp";
    // 330 rows hold the header's 81 and the page's 249 below it.
    Offscreen out(384, 330, clBtnFace);

    // Declared before its labels, so it is destroyed after them; the page and its controls follow
    // the same order.
    Panel header(384, 81, clWhite);
    TLumLabel prompt, version;
    prompt.SetParent(&header);
    // Colours keep red in the low byte: this one is red 0x99, green 0xCC, blue 0xFF.
    prompt.SetFont(Tahoma(-21, true, 0x00FFCC99));
    prompt.SetCaption("Квенлар");
    prompt.SetBounds(56, 26, 167, 25);
    prompt.Loaded();
    version.SetParent(&header);
    version.SetFont(Tahoma(-16, true, 0x00FFCC99));
    version.SetCaption("v1.4.210500");
    version.SetBounds(234, 32, 99, 19);
    version.Loaded();

    Panel page(384, 249, clBtnFace);
    std::vector<std::unique_ptr<TCoolGauge>> gauges;
    const int positions[] = {0, 37, 100};
    for (int i = 0; i < 3; ++i) {
        auto gauge = std::make_unique<TCoolGauge>();
        gauge->SetParent(&page);
        // Tops are 14, 46 and 78, a step of 32; the solid gauge at 110 continues it.
        gauge->SetBounds(26, 14 + 32 * i, 333, 20);
        gauge->SetBorderStyle(bsNone);
        gauge->SetForeColor1(clWhite);
        gauge->SetForeColor2(0x00FF8080);
        gauge->SetFont(Tahoma(-11, false, clBlack));
        gauge->SetPosition(positions[i]);
        gauges.push_back(std::move(gauge));
    }
    auto solid = std::make_unique<TCoolGauge>();
    solid->SetParent(&page);
    solid->SetBounds(26, 110, 333, 20);
    // The border style is not touched here, so this gauge shows the default border.
    solid->SetStyle(sSolid);
    solid->SetForeColor1(0x00E0A040);
    solid->SetFont(Tahoma(-11, true, 0x00602000));
    // The template is filled in with the position and reads "Solid, bordered: 60%".
    solid->SetText("Solid, bordered: %d%%");
    solid->SetPosition(60);
    gauges.push_back(std::move(solid));

    struct Sample {
        const char* caption;
        int left, top;
        TTextStyle style;
        bool enabled;
    };
    const Sample samples[] = {
        {"tsNone", 26, 150, tsNone, true},         {"tsRaised", 200, 150, tsRaised, true},
        {"tsRecessed", 26, 182, tsRecessed, true}, {"tsShadow 2", 200, 182, tsShadow, true},
        {"tsBorder 1", 26, 214, tsBorder, true},   {"disabled", 200, 214, tsRaised, false},
    };
    std::vector<std::unique_ptr<TLumLabel>> labels;
    for (const Sample& s : samples) {
        auto label = std::make_unique<TLumLabel>();
        label->SetParent(&page);
        // White letters for the bordered sample leave its outline to set them off from the page.
        label->SetFont(Tahoma(-19, true, s.style == tsBorder ? clWhite : 0x00C08040));
        label->SetCaption(s.caption);
        label->SetBounds(s.left, s.top, 150, 24);
        label->SetTextStyle(s.style);
        // Shadow and border settings go to every sample, whatever its style, so the samples differ
        // by style, text colour and enabled state alone.
        label->SetShadowWidth(2);
        label->SetShadowColor(0x00404040);
        label->SetBorderWidth(1);
        label->SetBorderColor(0x00603000);
        label->SetEnabled(s.enabled);
        label->Loaded();
        labels.push_back(std::move(label));
    }

    PaintAt(header, out.dc(), 0, 0);
    PaintAt(page, out.dc(), 0, 81);  // background, labels, the rings of the gauges
    // Painted after the page, or its background would cover them. Their positions are the page's,
    // so 81 is added: the gauge with top 46 lands at row 127.
    for (const auto& gauge : gauges) PaintAt(*gauge, out.dc(), gauge->Left(), 81 + gauge->Top());

    // A non-zero exit code tells the calling step that there is no new picture to convert.
    if (!out.SaveBmp(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
