#include "SingleInstance.h"

#include "WideText.h"
#include "main.h"

SingleInstance::SingleInstance(const wchar_t* name, const FindWindowFn& findFirst, DWORD waitMs)
    : mutex_(::CreateMutexW(nullptr, FALSE, name)) {
    if (!mutex_ || ::GetLastError() != ERROR_ALREADY_EXISTS)
        return;
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (const HWND first = findFirst()) {
            BringToFront(first);
            handedOver_ = true;
            return;
        }
        if (::GetTickCount() - start >= waitMs)
            return;
        ::Sleep(50);
    }
}

HWND SingleInstance::FindWizardWindow() {
    return ::FindWindowW(TFormMain::kClassName, Widen(TFormMain::kCaption).c_str());
}

void BringToFront(HWND window) {
    if (::IsIconic(window))
        ::ShowWindowAsync(window, SW_RESTORE);
    // A question or box of the wizard's is in front of it and takes the activation.
    const HWND popup = ::GetLastActivePopup(window);
    ::SetForegroundWindow(popup ? popup : window);
}
