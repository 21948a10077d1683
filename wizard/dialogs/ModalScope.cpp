/*
 * Records each window it disables, so that restoring leaves alone those that were disabled before.
 */
#include "ModalScope.h"

namespace {

struct Disabling {
    HWND spared;
    std::vector<HWND>* disabled;
};

BOOL CALLBACK DisableOne(HWND window, LPARAM param) {
    auto* disabling = reinterpret_cast<Disabling*>(param);
    if (window != disabling->spared && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        disabling->disabled->push_back(window);
    }
    return TRUE;
}

}  // namespace

ModalScope::ModalScope(HWND dialogOwner) {
    Disabling disabling{dialogOwner, &disabled_};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabling));
}

ModalScope::~ModalScope() {
    Restore();
}

void ModalScope::Restore() {
    // A recorded window may have been destroyed since. Clearing the list afterwards makes the
    // destructor's call harmless after an early Restore.
    for (HWND window : disabled_)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    disabled_.clear();
}
