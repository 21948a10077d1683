/*
 * Supplies the screen's vertical density and scales lengths by it; -11 at 120 DPI gives -14.
 */
#include "Dpi.h"

#include "GdiOwners.h"

int ScreenDpi() {
    ScreenDC screen;
    const int dpi = screen ? ::GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : 96;
}

int ScaleFrom96(int value, int dpi) {
    return dpi == 96 ? value : ::MulDiv(value, dpi, 96);
}
