#pragma once
// Refuses, through the system's own hook, the creation of every window of one class on this
// thread while it lives: the way a window fails when the desktop heap or the handles run out.

#include <windows.h>

#include <cwchar>

class RefusedWindowClass {
  public:
    explicit RefusedWindowClass(const wchar_t* cls) {
        refused_ = cls;
        hook_ = ::SetWindowsHookExW(WH_CBT, Hook, nullptr, ::GetCurrentThreadId());
    }
    ~RefusedWindowClass() {
        if (hook_)
            ::UnhookWindowsHookEx(hook_);
    }
    RefusedWindowClass(const RefusedWindowClass&) = delete;
    RefusedWindowClass& operator=(const RefusedWindowClass&) = delete;
    explicit operator bool() const { return hook_ != nullptr; }

  private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND) {
            wchar_t name[128] = {};
            ::GetClassNameW(reinterpret_cast<HWND>(wParam), name, 128);
            if (_wcsicmp(name, refused_) == 0)
                return 1;
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline const wchar_t* refused_ = nullptr;
    HHOOK hook_ = nullptr;
};
