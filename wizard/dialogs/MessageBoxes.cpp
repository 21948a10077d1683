/*
 * Shows both kinds of box by one route: ShowBox finds an owner, shuts off the thread's other
 * windows and waits in MessageBoxW until the user answers.
 */
#include "MessageBoxes.h"

#include "LineBreaks.h"
#include "ModalScope.h"
#include "WideText.h"

namespace {

void ShowBox(const std::string& caption, const std::string& message, UINT style, HWND appWindow) {
    const HWND owner = ActiveOwner(appWindow);
    // The owner is spared because MessageBoxW disables and enables it itself.
    ModalScope modal(owner);
    MessageBoxW(owner, Widen(NormalizeLineBreaks(message)).c_str(), Widen(caption).c_str(), style);
}

}  // namespace

HWND ActiveOwner(HWND fallback) {
    if (HWND active = GetActiveWindow())
        return active;
    // If the fallback has a box open, that box becomes the owner.
    if (fallback && IsWindow(fallback) && IsWindowVisible(fallback))
        return GetLastActivePopup(fallback);
    return nullptr;
}

void ShowError(const std::string& caption, const std::string& message, HWND appWindow) {
    ShowBox(caption.empty() ? kErrorCaption : caption, message, kErrorBoxStyle, appWindow);
}

void ShowWarning(const std::string& message, HWND appWindow) {
    ShowBox(kWarningCaption, message, kWarningBoxStyle, appWindow);
}
