#include "SingleInstance.h"

#include "WideText.h"
#include "main.h"

SingleInstance::SingleInstance(const wchar_t* name) : mutex_(::CreateMutexW(nullptr, FALSE, name)) {
    if (!mutex_ || ::GetLastError() != ERROR_ALREADY_EXISTS)
        return;
    const HWND first = ::FindWindowW(TFormMain::kClassName, Widen(TFormMain::kCaption).c_str());
    if (!first)
        return;
    BringToFront(first);
    handedOver_ = true;
}

void BringToFront(HWND window) {
    if (::IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);
    // A question or box of the wizard's is in front of it and takes the activation.
    const HWND popup = ::GetLastActivePopup(window);
    ::SetForegroundWindow(popup ? popup : window);
}
