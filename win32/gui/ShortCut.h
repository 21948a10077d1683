#pragma once
// Keys as a menu names its shortcuts: the virtual key in the low byte, with the modifiers in
// the bits above it, so that a table of shortcuts is a table of plain numbers.

#include <windows.h>

inline constexpr int scShift = 0x2000;
inline constexpr int scCtrl = 0x4000;
inline constexpr int scAlt = 0x8000;

int ShortCut(WPARAM key, bool shift, bool ctrl, bool alt);
// The shortcut of a WM_KEYDOWN or WM_SYSKEYDOWN: Alt as the message says, Shift and Ctrl as
// they were when it was posted.
int ShortCutOf(const MSG& msg);
