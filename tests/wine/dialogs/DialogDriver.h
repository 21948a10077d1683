#pragma once
// Drives a modal dialog from inside: a thread timer runs a script of steps within whatever
// message loop is running, the dialog's own included.

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

// Each step is called on every tick until it returns true; then the next one starts. When the
// whole script has not finished in time, every visible window of the thread is sent WM_CLOSE
// so the test fails instead of hanging.
class TimerScript {
  public:
    using Step = std::function<bool()>;
    explicit TimerScript(std::vector<Step> steps, int timeoutMs = 8000);
    ~TimerScript();
    TimerScript(const TimerScript&) = delete;
    TimerScript& operator=(const TimerScript&) = delete;

    bool finished() const { return next_ >= steps_.size(); }
    bool timedOut() const { return timedOut_; }

  private:
    static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD);
    std::vector<Step> steps_;
    size_t next_ = 0;
    DWORD deadline_;
    bool timedOut_ = false;
    UINT_PTR timer_;
};

// A visible top-level window of this thread with the given title, or none.
HWND FindThreadWindow(const std::string& title);
std::vector<HWND> ChildWindows(HWND parent, const wchar_t* cls = nullptr);
std::string WindowText(HWND window);
RECT ClientRectOf(HWND child);  // in its parent's client coordinates
std::wstring ClassOf(HWND window);

// Keys as the keyboard would deliver them to the focused control.
void PressKey(UINT key);
void PressAltF4();
// The title bar's close box.
void PressCloseBox(HWND window);

// A plain visible top-level window that counts its WM_PAINT messages.
class TestWindow {
  public:
    explicit TestWindow(const wchar_t* title, int left = 40);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND hwnd() const { return hwnd_; }
    int paints() const { return paints_; }

  private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND hwnd_;
    int paints_ = 0;
};

// Runs pending messages of this thread, then returns.
void Pump();
