/*
 * Turns a position on a scale into filled columns, a percentage and a text, and paints them. The
 * free functions do the arithmetic and formatting without touching a window; the control calls
 * them from its setters and from Paint. Colour and style setters mark the cached fill picture
 * dirty, range setters report a changed percentage to accessibility clients. Paint first brings
 * the cached picture up to date, then composes background, fill, text and border in a memory
 * bitmap that is copied out last.
 */
#include "CoolGauge.h"

#include "Accessible.h"

#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

// Splits the value into its floor and a rest in [0, 1), and rounds up if the rest is above one
// half, or exactly one half over an odd floor. For -2.5 the floor is -3 and fmod gives -1, not 0,
// so the result is -2.
int32_t RoundHalfEven(long double value) {
    // Both limits are tested before the cast, because converting a floating value that int32_t
    // cannot hold is undefined.
    if (value >= 2147483647.0L)
        return INT32_MAX;
    if (value <= -2147483648.0L)
        return INT32_MIN;
    const long double floor = std::floor(value);
    const long double rest = value - floor;  // exact: |value| < 2^31
    long double rounded = floor;
    if (rest > 0.5L || (rest == 0.5L && std::fmod(floor, 2.0L) != 0.0L))
        rounded = floor + 1.0L;
    return int32_t(rounded);
}

namespace {

long double ExactFillWidth(int32_t width, int32_t max, int32_t position) {
    return (static_cast<long double>(width) / max) * position;
}

}  // namespace

int32_t GaugeFillWidth(int32_t width, int32_t max, int32_t position) {
    if (max == 0)
        return 0;
    return RoundHalfEven(ExactFillWidth(width, max, position));
}

int32_t GaugePercent(int32_t max, int32_t position) {
    if (max == 0)
        return 0;
    return RoundHalfEven((static_cast<long double>(position) / max) * 100);
}

bool GaugePositionRepaints(int32_t width, int32_t max, int32_t drawnPosition,
                           int32_t heldPosition) {
    if (max == 0)
        return true;
    // Only the drawn side is rounded. With width 50 and max 100, position 3 is drawn as 1.5
    // rounded to 2 columns; position 4 is exactly 2 and gives false, position 5 is 2.5 and gives
    // true.
    const long double drawn = GaugeFillWidth(width, max, drawnPosition);
    return ExactFillWidth(width, max, heldPosition) != drawn;
}

std::array<GaugeBand, 256> GaugeGradient(int32_t width, TColor from, TColor to) {
    const auto channel = [](TColor color, int shift) {
        return int((uint32_t(color) >> shift) & 0xFF);
    };
    int current[3] = {channel(from, 0), channel(from, 8), channel(from, 16)};
    const int end[3] = {channel(to, 0), channel(to, 8), channel(to, 16)};
    std::array<GaugeBand, 256> bands;
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            // A step up never passes the end value, so at most one of the two tests fires.
            // Channels differ by 255 at most and there are 256 steps, so each one arrives and then
            // stays.
            if (current[c] < end[c])
                ++current[c];
            if (current[c] > end[c])
                --current[c];
        }
        // A band's right edge and the next one's left edge come from the same formula, so the
        // bands tile the width. With width 100, bands 0 and 1 are empty and band 2 covers [0, 1).
        // The 64-bit product cannot overflow.
        bands[i].Left = int32_t(int64_t(i) * width / 256);
        bands[i].Right = int32_t(int64_t(i + 1) * width / 256);
        bands[i].Color = TColor(current[0] | (current[1] << 8) | (current[2] << 16));
    }
    return bands;
}

namespace {

// Far beyond any gauge, and small enough that a mistyped template cannot exhaust memory.
constexpr int kMaxFieldWidth = 4096;

[[noreturn]] void RejectTemplate(std::string_view templ, const char* why) {
    throw GaugeFormatError("Invalid gauge text \"" + std::string(templ) + "\": " + why);
}

std::string FormatDecimal(int32_t value, bool left, bool plus, bool space, bool zero, int width,
                          int precision) {
    // Widened first, because the magnitude of INT32_MIN does not fit in 32 bits.
    const int64_t magnitude = std::llabs(int64_t(value));
    std::string digits = (precision == 0 && magnitude == 0) ? "" : std::to_string(magnitude);
    if (precision > 0 && int(digits.size()) < precision)
        digits.insert(0, size_t(precision) - digits.size(), '0');
    std::string sign = value < 0 ? "-" : plus ? "+" : space ? " " : "";
    const int length = int(sign.size() + digits.size());
    if (width <= length)
        return sign + digits;
    const size_t pad = size_t(width - length);
    // Wins over the zero flag, since zeros on the right would change the number.
    if (left)
        return sign + digits + std::string(pad, ' ');
    // The zero flag pads after the sign, unless a precision already sets the digits.
    if (zero && precision < 0)
        return sign + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + sign + digits;
}

}  // namespace

std::string FormatGaugeText(std::string_view templ, int32_t value) {
    std::string out;
    bool valueUsed = false;
    size_t i = 0;
    const auto readNumber = [&](const char* what) {
        int number = 0;
        while (i < templ.size() && templ[i] >= '0' && templ[i] <= '9') {
            // The limit is checked after each digit, so number is at most 4096 before the next
            // multiplication and cannot overflow. Without any digit the result is 0, which makes
            // "%.d" a precision of 0.
            number = number * 10 + (templ[i++] - '0');
            if (number > kMaxFieldWidth)
                RejectTemplate(templ, what);
        }
        return number;
    };
    while (i < templ.size()) {
        const char c = templ[i++];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i < templ.size() && templ[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        bool left = false, plus = false, space = false, zero = false;
        // Flags may come in any order and repeat. A leading 0 is taken here, not by the width, so
        // "%05d" means zero flag and width 5. The # has no effect.
        for (; i < templ.size(); ++i) {
            const char flag = templ[i];
            if (flag == '-') {
                left = true;
            } else if (flag == '+') {
                plus = true;
            } else if (flag == ' ') {
                space = true;
            } else if (flag == '0') {
                zero = true;
            } else if (flag != '#') {
                break;
            }
        }
        if (i < templ.size() && templ[i] == '*')
            RejectTemplate(templ, "a '*' asks for a second value");
        const int width = readNumber("field width too large");
        int precision = -1;
        if (i < templ.size() && templ[i] == '.') {
            ++i;
            if (i < templ.size() && templ[i] == '*')
                RejectTemplate(templ, "a '*' asks for a second value");
            precision = readNumber("precision too large");
        }
        // Must come before the letter is read: a template such as "50%" has no characters left
        // here.
        if (i >= templ.size())
            RejectTemplate(templ, "it ends inside a conversion");
        const char conversion = templ[i++];
        if (conversion != 'd') {
            // A byte above ASCII would be half a UTF-8 character in the message.
            const std::string shown = (unsigned char)conversion < 0x80
                                          ? "'%" + std::string(1, conversion) + "'"
                                          : std::string("a conversion");
            RejectTemplate(templ, (shown + " is not a whole-number conversion").c_str());
        }
        if (valueUsed)
            RejectTemplate(templ, "it asks for more than one value");
        valueUsed = true;
        out += FormatDecimal(value, left, plus, space, zero, width, precision);
    }
    return out;
}

TCoolGauge::TCoolGauge() {
    AddStyle(csOpaque | csFramed);
    // This size differs from the 1 x 1 picture below, so the first Paint builds the real fill
    // although fillDirty_ starts out false.
    SetBounds(Left(), Top(), 100, 20);
    // The placeholder a first paint replaces: 1 x 1, white like any new picture.
    ScreenDC screen;
    fillBitmap_.reset(::CreateCompatibleBitmap(screen.get(), 1, 1));
    fillSize_ = {1, 1};
    MemoryDC dc = CompatibleDC(screen.get());
    SelectedObject select(dc.get(), fillBitmap_.get());
    const RECT pixel{0, 0, 1, 1};
    ::FillRect(dc.get(), &pixel, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
}

void TCoolGauge::FillCreateParams(CreateParams& params) {
    TCustomControl::FillCreateParams(params);
    params.ClassName = L"TCoolGauge";
    // A new size moves the text and the fill: the whole window is painted again.
    params.ClassStyle |= CS_HREDRAW | CS_VREDRAW;
}

// Paint draws the border over the composed picture, so the cached fill stays valid. The same holds
// for the background colour and the text.
void TCoolGauge::SetBorderStyle(TBorderStyle style) {
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    Repaint();
}

void TCoolGauge::SetMin(int32_t value) {
    if (value == min_)
        return;
    if (value < max_) {
        min_ = value;
        if (position_ < value)
            position_ = value;
    }
    Repaint();  // after a refusal too
    AnnouncePercent();
}

void TCoolGauge::SetMax(int32_t value) {
    if (value == max_)
        return;
    // Zero and negative maxima pass this test when Min is lower still, so the drawing code has to
    // cope with both.
    if (value > min_) {
        max_ = value;
        if (position_ > value)
            position_ = value;
    }
    Repaint();
    AnnouncePercent();
}

void TCoolGauge::SetPosition(int32_t value) {
    const int32_t drawn = position_;
    if (value == position_)
        return;
    if (value >= min_ && value <= max_)
        position_ = value;
    if (GaugePositionRepaints(Width(), max_, drawn, position_))
        PaintNow();
    // Comes after the assignment, so that a client asking for AccValue on the event gets the new
    // percentage.
    AnnouncePercent();
}

long TCoolGauge::AccRole() const {
    return ROLE_SYSTEM_PROGRESSBAR;
}

std::string TCoolGauge::AccValue() const {
    return std::to_string(GaugePercent(max_, position_)) + "%";
}

void TCoolGauge::AnnouncePercent() {
    // Screen readers hear whole percents: a position that moves within one says nothing.
    const int32_t percent = GaugePercent(max_, position_);
    if (percent == announcedPercent_)
        return;
    announcedPercent_ = percent;
    NotifyAccessible(EVENT_OBJECT_VALUECHANGE, *this);
}

void TCoolGauge::SetBackColor(TColor color) {
    if (color == backColor_)
        return;
    backColor_ = color;
    Repaint();
}

void TCoolGauge::SetForeColor1(TColor color) {
    if (color == foreColor1_)
        return;
    foreColor1_ = color;
    fillDirty_ = true;
    Repaint();
}

void TCoolGauge::SetForeColor2(TColor color) {
    if (color == foreColor2_)
        return;
    foreColor2_ = color;
    fillDirty_ = true;
    Repaint();
}

void TCoolGauge::SetStyle(tCoolGaugeStyle style) {
    if (style == style_)
        return;
    style_ = style;
    fillDirty_ = true;
    Repaint();
}

void TCoolGauge::SetText(std::string text) {
    if (text == text_)
        return;
    text_ = std::move(text);
    Repaint();
}

void TCoolGauge::RebuildFill(HDC reference) {
    // The size and the clean state are recorded only once the new picture exists, so a
    // picture that could not be made (out of GDI resources) is tried again at the next paint.
    fillBitmap_.reset();
    fillSize_ = {0, 0};
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0) {
        // An empty control needs no picture; recording its size keeps later paints from coming
        // back here needlessly.
        fillSize_ = {w, h};
        fillDirty_ = false;
        return;
    }
    // Made compatible with the caller's DC and not with the new memory DC, whose initial one-bit
    // bitmap would make the picture monochrome.
    GdiBitmap bitmap(::CreateCompatibleBitmap(reference, w, h));
    MemoryDC dc = CompatibleDC(reference);
    if (!bitmap || !dc)
        throw std::runtime_error("Out of system resources");
    {
        // The scope ends the selection before the bitmap moves to the member: a bitmap can be
        // selected into only one DC at a time, and Paint selects it into its own.
        SelectedObject select(dc.get(), bitmap.get());
        Canvas canvas(dc.get());
        if (style_ == sSolid) {
            canvas.FillRect({0, 0, w, h}, foreColor1_);
        } else {
            for (const GaugeBand& band : GaugeGradient(w, foreColor1_, foreColor2_)) {
                if (band.Right > band.Left)
                    canvas.FillRect({band.Left, 0, band.Right, h}, band.Color);
            }
        }
    }
    fillBitmap_ = std::move(bitmap);
    fillSize_ = {w, h};
    fillDirty_ = false;
}

void TCoolGauge::Paint(Canvas& canvas) {
    const HDC target = canvas.Handle();
    const int w = Width(), h = Height();
    // Comes before the empty-size return so that RebuildFill also records a size of zero.
    if (fillDirty_ || fillSize_.cx != w || fillSize_.cy != h)
        RebuildFill(target);
    if (w <= 0 || h <= 0)
        return;

    MemoryDC picture = CompatibleDC(target);
    GdiBitmap bitmap(::CreateCompatibleBitmap(target, w, h));
    if (!picture || !bitmap)
        throw std::runtime_error("Out of system resources");
    SelectedObject selectBitmap(picture.get(), bitmap.get());
    Canvas surface(picture.get());

    const RECT client{0, 0, w, h};
    surface.FillRect(client, backColor_);

    // The computed width can exceed the control: Min -10, Max -5 and Position -10 give a ratio of
    // 2. A negative Position under a positive Max gives a negative width, which the next test
    // skips.
    const int fill = std::min({GaugeFillWidth(w, max_, position_), w, int(fillSize_.cx)});
    if (fill > 0 && fillBitmap_) {
        MemoryDC source = CompatibleDC(target);
        SelectedObject selectFill(source.get(), fillBitmap_.get());
        ::BitBlt(picture.get(), 0, 0, fill, std::min(h, int(fillSize_.cy)), source.get(), 0, 0,
                 SRCCOPY);
    }

    if (!text_.empty()) {
        // A template the formatter rejects ends the paint here: the window keeps what it had.
        const std::string shown = FormatGaugeText(text_, GaugePercent(max_, position_));
        surface.SelectFont(Font());
        surface.SetFontColor(Font().Color());
        surface.SetBrushClear();
        const SIZE extent = surface.TextExtent(shown);
        surface.TextOut((w - extent.cx) / 2, (h - extent.cy) / 2, shown);
    }

    // Drawn last so that neither the fill nor the text covers the frame.
    if (borderStyle_ == bsSingle)
        surface.FrameRect(client, Font().Color());

    ::BitBlt(target, 0, 0, w, h, picture.get(), 0, 0, SRCCOPY);
}
