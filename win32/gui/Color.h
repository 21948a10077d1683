#pragma once
// Colour numbers as the window descriptions give them: 0x00BBGGRR is an RGB colour (lowest byte
// red); 0xFF0000nn is system colour nn, looked up in the current scheme each time it is drawn.

#include <windows.h>

#include <cstdint>

using TColor = int32_t;

constexpr TColor SystemColor(int index) {
    return TColor(0xFF000000u | uint32_t(index & 0xFF));
}
constexpr bool IsSystemColor(TColor color) {
    return (uint32_t(color) & 0xFF000000u) == 0xFF000000u;
}

inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlue = 0x00FF0000;
inline constexpr TColor clRed = 0x000000FF;
inline constexpr TColor clWindowText = SystemColor(COLOR_WINDOWTEXT);
inline constexpr TColor clBtnFace = SystemColor(COLOR_BTNFACE);
inline constexpr TColor clBtnShadow = SystemColor(COLOR_BTNSHADOW);
inline constexpr TColor clGrayText = SystemColor(COLOR_GRAYTEXT);
inline constexpr TColor clBtnHighlight = SystemColor(COLOR_BTNHIGHLIGHT);

// The RGB value to draw with now: system colours through GetSysColor, others as they are.
COLORREF ColorToRGB(TColor color);
