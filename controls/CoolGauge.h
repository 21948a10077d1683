#pragma once
// TCoolGauge: a progress gauge with a window of its own. A bar filled from the left over a
// plain background, in one colour or a stepped gradient laid once across the whole width (a
// column always shows the same colour), a centred text made from a template and the
// percentage, and an optional one-pixel border. Painting composes off-screen and reaches the
// window in one block copy, so the gauge does not flicker while it advances.

#include "Color.h"
#include "CustomControl.h"
#include "GdiOwners.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

enum tCoolGaugeStyle : uint8_t { sSolid = 0, sDithered = 1 };

// The pixels are decided here, in 80-bit extended precision, the division first, rounded to
// nearest with an exact half going to the even neighbour (12.5 -> 12, 37.5 -> 38). The scale
// runs from 0 to Max; Min only limits Position. Max 0 (possible with a negative Min) would
// divide by zero: no fill and percentage 0.
int32_t RoundHalfEven(long double value);  // saturates at the int32 range
int32_t GaugeFillWidth(int32_t width, int32_t max, int32_t position);
int32_t GaugePercent(int32_t max, int32_t position);
// Whether a Position write must repaint: the exact (unrounded) fill width of the position now
// held differs from the rounded width drawn for the position held before. Always with Max 0.
bool GaugePositionRepaints(int32_t width, int32_t max, int32_t drawnPosition, int32_t heldPosition);

// One of the 256 bands of the gradient: columns [Left, Right), all rows, in Color.
struct GaugeBand {
    int32_t Left = 0;
    int32_t Right = 0;
    TColor Color = 0;
};
// The stepped gradient from `from` to `to` over `width` columns. The colours are split byte
// by byte, system colours included (they are not looked up). Each band moves every channel
// that has not arrived one step toward its end value, so band 0 is already one step away
// from `from` and band 255 is `to`.
std::array<GaugeBand, 256> GaugeGradient(int32_t width, TColor from, TColor to);

class GaugeFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// The gauge's text: "%d" (flags -+ 0#, a width, a .precision) writes `value`, "%%" a percent
// sign, other characters are copied. Any other conversion, a second value, or a '*' width
// raises GaugeFormatError: the template is never handed to printf.
std::string FormatGaugeText(std::string_view templ, int32_t value);

class TCoolGauge : public TCustomControl {
  public:
    TCoolGauge();

    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle style);
    // Min < Max and Min <= Position <= Max always hold: a write that would break them is
    // dropped silently (Min and Max pull Position along instead).
    int32_t Min() const { return min_; }
    void SetMin(int32_t value);
    int32_t Max() const { return max_; }
    void SetMax(int32_t value);
    int32_t Position() const { return position_; }
    void SetPosition(int32_t value);
    TColor BackColor() const { return backColor_; }
    void SetBackColor(TColor color);
    TColor ForeColor1() const { return foreColor1_; }
    void SetForeColor1(TColor color);
    TColor ForeColor2() const { return foreColor2_; }
    void SetForeColor2(TColor color);
    tCoolGaugeStyle Style() const { return style_; }
    void SetStyle(tCoolGaugeStyle style);
    // Empty: no text.
    const std::string& Text() const { return text_; }
    void SetText(std::string text);

    // The cached fill picture: rebuilt at the next paint when set or when its size is not
    // the control's.
    bool FillDirty() const { return fillDirty_; }
    SIZE FillSize() const { return fillSize_; }

    // A progress bar whose value is the percentage shown ("42%").
    long AccRole() const override;
    std::string AccValue() const override;

  protected:
    void FillCreateParams(CreateParams& params) override;
    void Paint(Canvas& canvas) override;

  private:
    void RebuildFill(HDC reference);
    // Raises the value change when the percentage is another than the last one told.
    void AnnouncePercent();

    bool fillDirty_ = false;
    int32_t min_ = 0;
    int32_t max_ = 100;
    int32_t position_ = 0;
    int32_t announcedPercent_ = 0;
    TColor backColor_ = clWhite;
    TBorderStyle borderStyle_ = bsSingle;
    TColor foreColor1_ = clBlue;
    TColor foreColor2_ = clRed;
    tCoolGaugeStyle style_ = sDithered;
    std::string text_ = "%d%%";
    GdiBitmap fillBitmap_;
    SIZE fillSize_{0, 0};
};
