/*
 * Runs test steps from inside a modal loop by means of a thread timer, and supplies the window
 * lookups, posted keys and owner window those steps use. The timer callback receives just an id,
 * so a map from id to script leads back to the object. Keys and close requests are posted, so a
 * step returns before the dialog reacts and a later step has to check the effect. Focus and title
 * lookups cover the calling thread alone, so script and dialog must share it.
 */
#include "DialogDriver.h"

#include <map>

#include "WideText.h"

namespace {
std::map<UINT_PTR, TimerScript*> scripts;

BOOL CALLBACK CloseOne(HWND window, LPARAM) {
    if (IsWindowVisible(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}
}  // namespace

TimerScript::TimerScript(std::vector<Step> steps, int timeoutMs)
    : steps_(std::move(steps)), deadline_(GetTickCount() + DWORD(timeoutMs)) {
    // Without a window the id argument is ignored, so the key for `scripts` is the id SetTimer
    // returns. Ticks arrive as WM_TIMER, so steps run only while some loop on this thread
    // dispatches messages.
    timer_ = SetTimer(nullptr, 0, 25, OnTick);
    scripts[timer_] = this;
}

TimerScript::~TimerScript() {
    KillTimer(nullptr, timer_);
    scripts.erase(timer_);
}

void CALLBACK TimerScript::OnTick(HWND, UINT, UINT_PTR id, DWORD) {
    // KillTimer does not take back a WM_TIMER already in the queue, so a tick can still arrive for
    // a script that is gone.
    auto found = scripts.find(id);
    if (found == scripts.end())
        return;
    TimerScript& s = *found->second;
    if (s.finished())
        return;
    if (GetTickCount() > s.deadline_) {
        if (!s.timedOut_)
            EnumThreadWindows(GetCurrentThreadId(), CloseOne, 0);
        s.timedOut_ = true;
        return;
    }
    // At most one step is completed per tick. WM_TIMER is handed out only when no posted message
    // waits, so the keys a step posts leave the queue before the next step runs.
    if (s.steps_[s.next_]())
        ++s.next_;
}

namespace {
struct FindByTitle {
    std::wstring title;
    HWND found = nullptr;
};
BOOL CALLBACK MatchTitle(HWND window, LPARAM param) {
    auto* f = reinterpret_cast<FindByTitle*>(param);
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (IsWindowVisible(window) && f->title == text) {
        f->found = window;
        return FALSE;
    }
    return TRUE;
}
struct ChildList {
    HWND parent;
    const wchar_t* cls;
    std::vector<HWND> found;
};
BOOL CALLBACK AddChild(HWND window, LPARAM param) {
    auto* list = reinterpret_cast<ChildList*>(param);
    // EnumChildWindows also visits grandchildren; the parent check keeps direct children only. A
    // null `cls` lets any class through.
    if (GetParent(window) == list->parent &&
        (!list->cls || _wcsicmp(ClassOf(window).c_str(), list->cls) == 0))
        list->found.push_back(window);
    return TRUE;
}
}  // namespace

HWND FindThreadWindow(const std::string& title) {
    FindByTitle f{Widen(title)};
    EnumThreadWindows(GetCurrentThreadId(), MatchTitle, reinterpret_cast<LPARAM>(&f));
    return f.found;
}

std::vector<HWND> ChildWindows(HWND parent, const wchar_t* cls) {
    ChildList list{parent, cls, {}};
    EnumChildWindows(parent, AddChild, reinterpret_cast<LPARAM>(&list));
    return list.found;
}

std::string WindowText(HWND window) {
    const int n = GetWindowTextLengthW(window);
    std::wstring text(size_t(n) + 1, L'\0');
    GetWindowTextW(window, text.data(), n + 1);
    text.resize(size_t(n));
    return Narrow(text);
}

RECT ClientRectOf(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    return name;
}

void PressKey(UINT key) {
    HWND focus = GetFocus();
    // The low word is a repeat count of 1 and the scan code starts at bit 16. Bit 30 stays clear
    // in the key-down, which marks a fresh press; the key-up sets bits 30 and 31.
    const LPARAM scan = LPARAM(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(focus, WM_KEYDOWN, key, 1 | scan);
    PostMessageW(focus, WM_KEYUP, key, 1 | scan | (LPARAM(3) << 30));
}

void PressAltF4() {
    HWND focus = GetFocus();
    PostMessageW(focus, WM_SYSKEYDOWN, VK_F4, 1 | (LPARAM(1) << 29));
    PostMessageW(focus, WM_SYSKEYUP, VK_F4, 1 | (LPARAM(1) << 29) | (LPARAM(3) << 30));
}

void PressCloseBox(HWND window) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

TestWindow::TestWindow(const wchar_t* title, int left) {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"DialogsTestWindow";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    hwnd_ = CreateWindowExW(0, L"DialogsTestWindow", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, left,
                            40, 300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    SetForegroundWindow(hwnd_);
    SetActiveWindow(hwnd_);
    Pump();
}

TestWindow::~TestWindow() {
    DestroyWindow(hwnd_);
    Pump();
}

LRESULT CALLBACK TestWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_PAINT && self) {
        ++self->paints_;
        // BeginPaint validates the window; without it WM_PAINT would keep coming and the count
        // would climb without end.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit request is posted again for the caller's own loop. The return is needed, as the
        // next peek would fetch it once more.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}
