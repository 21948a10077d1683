/*
 * Settles in the constructor whether this process may go on. The session mutex is tried first: if
 * its name exists and a wizard window turns up, that window comes to the front and the machine's
 * lock is never tried. In every other case the state of the machine's lock picks the outcome, and
 * RefusalText has words only for the two outcomes that stop the program.
 */
#include "SingleInstance.h"

#include "WideText.h"
#include "main.h"

namespace {

// The session's wizard, waited for while it may still be making its window.
HWND FirstWindow(const SingleInstance::FindWindowFn& findFirst, DWORD waitMs) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps: from 0xFFFFFFF0
    // to 0x10 is 32 ms. A wait of 0 still looks once.
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (const HWND first = findFirst())
            return first;
        if (::GetTickCount() - start >= waitMs)
            return nullptr;
        ::Sleep(50);
    }
}

}  // namespace

SingleInstance::SingleInstance(Names names, const FindWindowFn& findFirst, DWORD waitMs)
    : sessionMutex_(::CreateMutexW(nullptr, FALSE, names.session)) {
    // CreateMutexW succeeds for an existing name too and opens that mutex; only the last error
    // tells the two cases apart.
    if (sessionMutex_ && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        if (const HWND first = FirstWindow(findFirst, waitMs)) {
            BringToFront(first);
            outcome_ = Outcome::HandedOver;
            return;
        }
    }
    switch (machineLock_.emplace(names.machine).state()) {
        case UpdateLock::State::Taken:
            break;
        case UpdateLock::State::Held:
            outcome_ = Outcome::OtherUpdate;
            break;
        case UpdateLock::State::Unknown:
            outcome_ = Outcome::CannotTell;
            break;
    }
}

std::string SingleInstance::RefusalText() const {
    switch (outcome_) {
        case Outcome::OtherUpdate:
            return "Другое обновление программы уже выполняется. Дождитесь его окончания и "
                   "запустите обновление снова.";
        // This outcome is set only after machineLock_ was filled, so error() may be read through
        // it.
        case Outcome::CannotTell:
            return "Не удалось проверить, не выполняется ли другое обновление программы (код "
                   "ошибки " +
                   std::to_string(machineLock_->error()) + "). Обновление не начато.";
        case Outcome::Run:
        case Outcome::HandedOver:
            break;
    }
    return {};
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
