#pragma once
// The drawing surface a paint routine is handed: a borrowed DC plus the few drawing operations
// the controls use. Operations are virtual so that a test can record them. Whatever the canvas
// changes in the DC (font, colours, background mode) is put back when it is destroyed.

#include "Color.h"

#include <windows.h>

#include <string_view>

class TFont;

class Canvas {
  public:
    explicit Canvas(HDC dc);
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Handle() const { return dc_; }

    // A solid brush; system colours resolved now.
    virtual void FillRect(const RECT& rect, TColor color);
    // A one-pixel outline along the inside of `rect`.
    virtual void FrameRect(const RECT& rect, TColor color);
    // Text drawn afterwards leaves the background behind its glyphs untouched.
    virtual void SetBrushClear();
    virtual void SelectFont(const TFont& font);
    virtual void SetFontColor(TColor color);
    virtual SIZE TextExtent(std::string_view text);
    virtual void TextOut(int x, int y, std::string_view text);
    // DrawTextW on the UTF-8 text; returns the text height as DrawTextW does.
    virtual int DrawText(std::string_view text, RECT& rect, UINT flags);

  private:
    HDC dc_;
    int saved_;
};
