#include "ModalScope.h"

namespace {

// One hook per thread, while any hold lives; the counts say which rules it keeps.
struct ThreadRules {
    HHOOK hook;
    int holds;   // QuitHold objects alive
    int modals;  // ModalScope objects alive
    bool quitHeld;
    int quitCode;
};
thread_local ThreadRules rules;

LRESULT CALLBACK OnMessageTaken(int code, WPARAM removal, LPARAM param) {
    if (code == HC_ACTION) {
        auto& msg = *reinterpret_cast<MSG*>(param);
        if (msg.message == WM_QUIT) {
            // Only a quit taken out of the queue is ours to post again; one merely looked at
            // is still there, but no loop may end on it either.
            if (removal == PM_REMOVE) {
                rules.quitHeld = true;
                rules.quitCode = int(msg.wParam);
            }
            msg.message = WM_NULL;
        } else if (rules.modals > 0 && IsHeldPress(msg)) {
            msg.message = WM_NULL;
        }
    }
    return CallNextHookEx(rules.hook, code, removal, param);
}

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

bool IsHeldPress(const MSG& msg) {
    if ((msg.lParam & (LPARAM{1} << 30)) == 0)  // the key was up before this message
        return false;
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            return msg.wParam == VK_RETURN || msg.wParam == VK_SPACE || msg.wParam == VK_ESCAPE ||
                   msg.wParam == VK_F4;
        case WM_CHAR:
        case WM_SYSCHAR:
            return msg.wParam == L'\r' || msg.wParam == L' ' || msg.wParam == 0x1B;
        default:
            return false;
    }
}

QuitHold::QuitHold() {
    if (rules.holds++ == 0)
        rules.hook =
            SetWindowsHookExW(WH_GETMESSAGE, OnMessageTaken, nullptr, GetCurrentThreadId());
    // The hook takes a quit that waits already as soon as any loop looks at the queue; taken
    // here, it is held even where the hook could not be set.
    MSG msg;
    if (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && msg.message == WM_QUIT) {
        rules.quitHeld = true;
        rules.quitCode = int(msg.wParam);
    }
}

QuitHold::~QuitHold() {
    if (--rules.holds > 0)
        return;
    if (rules.hook)
        UnhookWindowsHookEx(rules.hook);
    rules.hook = nullptr;
    if (rules.quitHeld) {
        rules.quitHeld = false;
        PostQuitMessage(rules.quitCode);
    }
}

ModalScope::ModalScope(HWND dialogOwner) {
    ++rules.modals;
    Disabling disabling{dialogOwner, &disabled_};
    EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&disabling));
}

ModalScope::~ModalScope() {
    Restore();
    --rules.modals;
}

void ModalScope::Restore() {
    for (HWND window : disabled_)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    disabled_.clear();
}
