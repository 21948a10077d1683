#include "ModalScope.h"

namespace {

BOOL CALLBACK DisableOne(HWND window, LPARAM list) {
    if (IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

}  // namespace

ModalScope::ModalScope() {
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabled_));
}

ModalScope::~ModalScope() {
    Restore();
}

void ModalScope::Restore() {
    for (HWND window : disabled_)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    disabled_.clear();
}
