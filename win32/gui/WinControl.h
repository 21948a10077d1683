#pragma once
// A control with a window of its own. One static window procedure serves every class derived
// from it: it finds the object from the creation parameters and calls the virtual WndProc,
// whose switch hands each message to a small named handler. No C++ exception gets back into
// user32: the procedure reports it through the application's general error report.

#include "Control.h"

#include <string>
#include <vector>

class TWinControl : public TControl {
  public:
    ~TWinControl() override;

    HWND Handle() const { return handle_; }
    // The object behind a window of this class; null for other windows and once it is gone.
    static TWinControl* FromHandle(HWND window);
    bool HandleAllocated() const { return handle_ != nullptr; }
    // Creates the window now if there is none yet (the container's first).
    void HandleNeeded();

    // Invalidates the whole window, without erasing when the control is opaque.
    void Invalidate() override;
    // Invalidates and has the window painted before returning. Does nothing while the control
    // has no window; a hidden window is painted when it is shown.
    void Repaint();

    // The windowless controls that a screen reader reads as children of this window, in
    // reading order.
    virtual std::vector<TControl*> AccessibleParts() const { return {}; }

  protected:
    struct CreateParams {
        std::wstring ClassName = L"TWinControl";
        UINT ClassStyle = CS_DBLCLKS;
        DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD ExStyle = 0;
        std::wstring Caption;
    };
    // A class that sets another ClassName gets a window class of that name, registered on
    // first use with the shared procedure. Without a container the window is top-level and
    // should set its own Style.
    virtual void FillCreateParams(CreateParams& params);
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);
    // The window exists now.
    virtual void HandleCreated() {}

    void BoundsChanged(const RECT& old) override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void ParentChanged() override;

  private:
    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnWindowPosChanged(const WINDOWPOS& pos, WPARAM wParam, LPARAM lParam);
    LRESULT OnGetObject(WPARAM wParam, LPARAM lParam);
    void OnAccDefaultAction(size_t part);
    // The container's area under the control grown by one pixel on every side: where its
    // ring lies.
    void InvalidateRingArea(const RECT& bounds);
    bool ShowsInContainer() const;

    HWND handle_ = nullptr;
};
