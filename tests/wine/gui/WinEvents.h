#pragma once
// Records the accessibility events this process raises, as a screen reader hears them: the
// hook is out of context, so the events arrive while messages run.

#include <windows.h>

#include <functional>
#include <vector>

struct WinEvent {
    DWORD event;
    HWND window;
    LONG object;
    LONG child;
};

class WinEventRecorder {
  public:
    // `onEvent` runs as each event arrives, when a test wants to look at the window then.
    explicit WinEventRecorder(DWORD first, DWORD last,
                              std::function<void(const WinEvent&)> onEvent = {})
        : onEvent_(std::move(onEvent)) {
        current_ = this;
        hook_ = ::SetWinEventHook(first, last, nullptr, &WinEventRecorder::Proc,
                                  ::GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    }
    ~WinEventRecorder() {
        if (hook_)
            ::UnhookWinEvent(hook_);
        current_ = nullptr;
    }
    WinEventRecorder(const WinEventRecorder&) = delete;
    WinEventRecorder& operator=(const WinEventRecorder&) = delete;

    bool Hooked() const { return hook_ != nullptr; }
    std::vector<WinEvent> events;

    // The events of one kind about one window.
    std::vector<WinEvent> Of(DWORD event, HWND window) const {
        std::vector<WinEvent> found;
        for (const WinEvent& e : events) {
            if (e.event == event && e.window == window)
                found.push_back(e);
        }
        return found;
    }

  private:
    static void CALLBACK Proc(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                              DWORD, DWORD) {
        if (!current_)
            return;
        const WinEvent e{event, window, object, child};
        current_->events.push_back(e);
        if (current_->onEvent_)
            current_->onEvent_(e);
    }

    static inline WinEventRecorder* current_ = nullptr;
    HWINEVENTHOOK hook_ = nullptr;
    std::function<void(const WinEvent&)> onEvent_;
};
