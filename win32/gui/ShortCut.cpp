/*
 * Packs a key and its modifiers into one int: Ctrl+S, key 0x53, gives 0x4053.
 */
#include "ShortCut.h"

int ShortCut(WPARAM key, bool shift, bool ctrl, bool alt) {
    // The mask keeps the key out of the modifier bits.
    int code = int(key & 0xFF);
    if (shift)
        code |= scShift;
    if (ctrl)
        code |= scCtrl;
    if (alt)
        code |= scAlt;
    return code;
}

int ShortCutOf(const MSG& msg) {
    return ShortCut(msg.wParam, ::GetKeyState(VK_SHIFT) < 0, ::GetKeyState(VK_CONTROL) < 0,
                    (HIWORD(msg.lParam) & KF_ALTDOWN) != 0);
}
