#include "UpdateLock.h"

#include <sddl.h>

namespace {

// Administrators and the system alone may open the name. Waiting on a mutex takes it, so a
// right to wait would let any user hold every update off for as long as they like. Its maker
// has its own handle whatever the list says, so a run without these rights can still hold it.
constexpr const wchar_t* kAccess = L"D:(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr DWORD kRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

}  // namespace

UpdateLock::UpdateLock(const wchar_t* name) {
    LocalMemory security;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kAccess, SDDL_REVISION_1,
                                                                &security.p, nullptr)) {
        error_ = ::GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.p, FALSE};
    mutex_.reset(::CreateMutexExW(&attributes, name, 0, kRights));
    if (!mutex_ && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // Making a name of the global namespace may be refused where opening one is not.
        mutex_.reset(::OpenMutexW(kRights, FALSE, name));
        if (!mutex_) {
            if (::GetLastError() == ERROR_ACCESS_DENIED)
                state_ = State::Held;  // it is there, so somebody has it, not for us to see
            else
                error_ = ERROR_ACCESS_DENIED;  // not there, and not ours to make
            return;
        }
    }
    if (!mutex_) {
        error_ = ::GetLastError();
        return;
    }
    switch (::WaitForSingleObject(mutex_.get(), 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its run ended half way; the next run cleans what it left
            state_ = State::Taken;
            break;
        case WAIT_TIMEOUT:
            state_ = State::Held;
            break;
        default:
            error_ = ::GetLastError();
            break;
    }
}

UpdateLock::~UpdateLock() {
    if (state_ == State::Taken)
        ::ReleaseMutex(mutex_.get());
}
