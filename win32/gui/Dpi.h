#pragma once
// Positions, sizes and font heights are written at 96 DPI and scaled once, when a window is
// built, to the density the screen reports.

int ScreenDpi();
// value × dpi / 96, rounded to nearest.
int ScaleFrom96(int value, int dpi);
