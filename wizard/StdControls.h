#pragma once
// The window's standard controls: push buttons and the edit are the system's BUTTON and EDIT
// windows (keyboard, focus and visual styles come with them); the speed button and the image
// are windowless and painted by their container.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "GraphicControl.h"
#include "UserOwners.h"

// A control whose window is of a system class. It lives in a TContainer like any control, but
// its window is made by CreateHandle once the container has one.
class TStdControl : public TControl {
  public:
    HWND Handle() const { return window_.get(); }
    void CreateHandle();
    void Invalidate() override;

    const std::string& Text() const { return text_; }
    void SetText(std::string text);
    // The text as the window holds it now (the user may have typed).
    std::string WindowText() const;

  protected:
    virtual const wchar_t* WindowClass() const = 0;
    virtual DWORD WindowStyle() const = 0;
    virtual DWORD WindowExStyle() const { return 0; }

    void BoundsChanged(const RECT& old) override;
    void VisibleChanged() override;
    void EnabledChanged() override;
    void FontChanged() override;
    void ParentChanged() override;

  private:
    std::string text_;
    WindowOwner window_;
};

class TButton final : public TStdControl {
  public:
    // Enter presses it while the focus is not on another button.
    bool IsDefault() const { return default_; }
    void SetDefault(bool isDefault) { default_ = isDefault; }
    // Drawn with the heavy default frame or without it.
    void ShowAsDefault(bool on);

  protected:
    const wchar_t* WindowClass() const override { return L"BUTTON"; }
    DWORD WindowStyle() const override;

  private:
    bool default_ = false;
};

class TEdit final : public TStdControl {
  public:
    void SelectAll();

  protected:
    const wchar_t* WindowClass() const override { return L"EDIT"; }
    DWORD WindowStyle() const override {
        return WS_CHILD | WS_TABSTOP | WS_CLIPSIBLINGS | ES_AUTOHSCROLL;
    }
    // The sunken 3D border of a single-line field.
    DWORD WindowExStyle() const override { return WS_EX_CLIENTEDGE; }
};

// A windowless push button: mouse only, never focused.
class TSpeedButton final : public TGraphicControl {
  public:
    TSpeedButton();
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    std::function<void()> OnClick;
    // What a screen reader calls the button when the caption does not say what it does.
    void SetAccName(std::string name) { accName_ = std::move(name); }

    // A push button whose default action is a click.
    long AccRole() const override;
    std::string AccName() const override { return accName_.empty() ? caption_ : accName_; }
    std::string AccDefaultAction() const override;
    void AccDoDefaultAction() override;

    void MouseDown(int x, int y) override;
    void MouseMove(int x, int y) override;
    void MouseUp(int x, int y) override;

  protected:
    void Paint(Canvas& canvas) override;

  private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }

    std::string caption_;
    std::string accName_;
    bool pressed_ = false;  // the mouse went down on it and is still held
    bool down_ = false;     // drawn pushed in: pressed and the pointer over it
};

// An icon drawn at the control's size.
class TImage final : public TGraphicControl {
  public:
    TImage();
    // Loads the icon resource in the image of the size nearest the control's.
    void LoadIcon(HINSTANCE module, int resourceId);

  protected:
    void Paint(Canvas& canvas) override;

  private:
    IconOwner icon_;
};
