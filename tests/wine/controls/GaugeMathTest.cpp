// The arithmetic that decides the gauge's pixels, and its text formatter.

#include "CoolGauge.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

TEST(GaugeMath, LongDoubleIsExtendedAtRunTime) {
    static_assert(std::numeric_limits<long double>::digits == 64);
    // A 53-bit x87 precision setting would round 1 + 2^-63 back to 1.
    volatile long double one = 1.0L;
    // Volatile keeps the addition out of the compiler's constant folding, so it runs with the
    // precision the processor is set to. 2^-63 is the distance from 1 to the next value with a
    // 64-bit significand, the smallest step that can show.
    volatile long double tiny = std::ldexp(1.0L, -63);
    EXPECT_NE(one + tiny, one);
}

// The halves are exact in binary, so they are true ties and go to the even neighbour, on both
// sides of zero. The values just beside a half show that only an exact tie does so. Results beyond
// int32_t stop at its limits.
TEST(GaugeMath, RoundsHalfToEven) {
    const struct {
        long double value;
        int32_t rounded;
    } cases[] = {
        {0.5L, 0},   {1.5L, 2},   {2.5L, 2},          {12.5L, 12},         {37.5L, 38},
        {-0.5L, 0},  {-1.5L, -2}, {-2.5L, -2},        {0.4999999L, 0},     {0.5000001L, 1},
        {-0.6L, -1}, {7.0L, 7},   {3e12L, INT32_MAX}, {-3e12L, INT32_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << double(c.value);
    }
}

// The fill is width * position / max and the percentage 100 * position / max, each rounded from
// its own exact quotient. Width 333, max 666, position 3 gives 1.5, so 2 pixels, but 0.45, so 0
// percent; deriving one from the rounded other would miss this.
TEST(GaugeMath, FillWidthAndPercentage) {
    const struct {
        int32_t width, max, position;
        int32_t fill, percent;
    } cases[] = {
        {100, 100, 0, 0, 0},
        {100, 100, 100, 100, 100},
        {100, 8, 1, 12, 12},  // 12.5 and 12.5 go to the even 12
        {100, 8, 3, 38, 38},  // 37.5 goes to the even 38
        {100, 8, 4, 50, 50},
        {333, 666, 1, 0, 0},       // 0.5 -> 0; 0.15 -> 0
        {333, 666, 3, 2, 0},       // 1.5 -> 2; 0.45 -> 0
        {333, 666, 333, 166, 50},  // 166.5 -> 166
        {50, 100, 9, 4, 9},        // 4.5 -> 4
        {100, 100, 50, 50, 50},    // Min takes no part: the same with Min 50
        {100, 3, 1, 33, 33},
        {100, 3, 2, 67, 67},
        {333, 100, -50, -166, -50},                 // a negative Min lets the position go below 0
        {100, 0, -5, 0, 0},                         // Max 0 would divide by zero
        {100, 1, INT32_MIN, INT32_MIN, INT32_MIN},  // saturates instead of overflowing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "width " << c.width << " max " << c.max << " position " << c.position);
        EXPECT_EQ(GaugeFillWidth(c.width, c.max, c.position), c.fill);
        EXPECT_EQ(GaugePercent(c.max, c.position), c.percent);
    }
}

// The width on screen is rounded, the width of the held position is not, and any difference
// repaints. With width 50 and max 100, position 9 was drawn as 4 pixels: holding 8 now gives
// exactly 4 and needs no paint, while still holding 9 gives 4.5 and does. So a refused write,
// which leaves the position alone, can repaint too.
TEST(GaugeMath, PositionWriteRepaintsUnlessTheExactWidthIsTheDrawnOne) {
    const struct {
        int32_t width, max, drawn, held;
        bool repaints;
    } cases[] = {
        {50, 100, 9, 8, false},                             // drawn 4.5 -> 4; exactly 4 now
        {50, 100, 9, 10, true},                             // 5
        {50, 100, 9, 9, true},                              // refused: 4.5 is not whole
        {100, 100, 30, 30, false},                          // refused: 30 is whole and drawn
        {333, 100, 30, 30, true},                           // refused: 99.9
        {333, 100, 0, 0, false},   {333, 666, 1, 3, true},  // 0 drawn, 1.5 now
        {333, 666, 2, 3, true},                             // 1 drawn, 1.5 now
        {333, 666, 0, 1, true},  // 0 drawn, 0.5 now: unrounded, so it differs
        {100, 8, 1, 1, true},    // 12.5 against the drawn 12
        {100, 0, -5, -4, true},  // Max 0: always
        {100, 0, -5, -5, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GaugePositionRepaints(c.width, c.max, c.drawn, c.held), c.repaints)
            << "width " << c.width << " max " << c.max << " drawn " << c.drawn << " held "
            << c.held;
    }
}

TEST(GaugeMath, GradientBandsCoverTheWidthAndStepEachChannel) {
    const int widths[] = {0, 1, 2, 100, 255, 256, 257, 333, 1000};
    const struct {
        TColor from, to;
    } pairs[] = {
        {clBlue, clRed},
        {clWhite, 0x00FF8080},
        {clBlack, clWhite},
        {0x00123456, 0x00123456},
        {clBtnShadow, clWhite},  // split byte by byte: red 16, green 0,
                                 // blue 0
        {0x00FF00FF, 0x0000FF00},
    };
    // The widths lie on both sides of the 256 bands; below 256 there are too few columns for each
    // band to have one.
    for (int width : widths) {
        for (const auto& pair : pairs) {
            SCOPED_TRACE(testing::Message() << "width " << width << " from " << std::hex
                                            << pair.from << " to " << pair.to);
            const auto bands = GaugeGradient(width, pair.from, pair.to);
            EXPECT_EQ(bands[0].Left, 0);
            EXPECT_EQ(bands[255].Right, width);
            for (int i = 0; i < 256; ++i) {
                if (i > 0) {
                    // With the first band at 0 and the last ending at the width, touching
                    // neighbours leave no gap or overlap.
                    EXPECT_EQ(bands[i].Left, bands[i - 1].Right) << "band " << i;
                }
                for (int shift : {0, 8, 16}) {
                    // The unsigned cast keeps the sign bit of a system colour out of the shift.
                    const int start = (uint32_t(pair.from) >> shift) & 0xFF;
                    const int end = (uint32_t(pair.to) >> shift) & 0xFF;
                    // A channel moves by one per band, already in band 0, and stops at its end
                    // value. Red going from 255 to 128 is 254 in band 0, reaches 128 in band 126
                    // and stays there.
                    const int steps = std::min(i + 1, std::abs(end - start));
                    const int expected = start + (end > start ? steps : -steps);
                    ASSERT_EQ(int((uint32_t(bands[i].Color) >> shift) & 0xFF), expected)
                        << "band " << i << " channel at bit " << shift;
                }
                // The flag byte of a system colour must not get into a band: its colour is plain
                // red, green and blue.
                ASSERT_EQ(uint32_t(bands[i].Color) >> 24, 0u);
            }
        }
    }
}

// Width counts the sign, precision counts digits only: -37 with "%05d" is "-0037", while -7 with
// "%.3d" is "-007". A value of 0 with precision 0 has no digits at all. A template without a
// conversion comes back as it is, apart from "%%".
TEST(GaugeText, FormatsTheValueLikePrintf) {
    const struct {
        const char* templ;
        int32_t value;
        const char* text;
    } cases[] = {
        {"%d%%", 37, "37%"},
        {"%d%%", -5, "-5%"},
        {"%d", INT32_MIN, "-2147483648"},
        {"%5d|", 37, "   37|"},
        {"%-5d|", 37, "37   |"},
        {"%05d", -37, "-0037"},
        {"%-05d|", 7, "7    |"},  // '-' beats '0'
        {"%+d", 5, "+5"},
        {"% d", 5, " 5"},
        {"%+ d", 5, "+5"},  // '+' beats ' '
        {"%#d", 3, "3"},
        {"%.3d", 7, "007"},
        {"%.3d", -7, "-007"},
        {"%.0d", 0, ""},
        {"%.d", 0, ""},
        {"%08.3d", 5, "     005"},  // a precision turns the zero padding off
        {"%1d", 123, "123"},
        {"Готово: %d %%", 1, "Готово: 1 %"},
        {"no conversion at all", 50, "no conversion at all"},
        {"%%d", 50, "%d"},
        {"", 50, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatGaugeText(c.templ, c.value), c.text) << c.templ;
    }
}

// At most one conversion gets through, and it must be a plain d whose width and precision are
// written as digits. Templates that end inside a conversion and huge widths are refused as well,
// before any formatting takes place.
TEST(GaugeText, RejectsWhatPrintfWouldMisread) {
    const char* rejected[] = {
        "%s",     // would read a pointer that is not there
        "%d %d",  // a second value
        "%*d",   "%.*d", "%x", "%i", "%ld", "%c", "%n", "%5", "abc%", "%-", "%99999d", "%.99999d",
    };
    for (const char* templ : rejected) {
        EXPECT_THROW(FormatGaugeText(templ, 1), GaugeFormatError) << templ;
    }
}

TEST(GaugeText, ErrorMessageNamesTheTemplateInWholeCharacters) {
    for (const char* templ : {"%s%%", "Готово %ф"}) {
        try {
            FormatGaugeText(templ, 1);
            // Reached only if nothing was thrown; without it an accepted template would pass in
            // silence.
            ADD_FAILURE() << templ << " accepted";
        } catch (const GaugeFormatError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(templ), std::string::npos) << message;
            // The letter after the percent sign in the second template takes two bytes in UTF-8. A
            // message cut between them would not survive the trip to UTF-16 and back unchanged.
            EXPECT_EQ(Narrow(Widen(message)), message) << "not valid UTF-8: " << message;
        }
    }
}
