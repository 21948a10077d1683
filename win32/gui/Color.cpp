/*
 * Turns a colour number into a COLORREF: 0xFF00000F queries system index 15, 0x00FF0000 passes
 * through unchanged.
 */
#include "Color.h"

COLORREF ColorToRGB(TColor color) {
    if (IsSystemColor(color))
        return ::GetSysColor(int(color & 0xFF));
    return COLORREF(uint32_t(color) & 0x00FFFFFFu);
}
