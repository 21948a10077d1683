#include "Canvas.h"

#include "Font.h"
#include "GdiOwners.h"
#include "WideText.h"

Canvas::Canvas(HDC dc) : dc_(dc), saved_(::SaveDC(dc)) {}

Canvas::~Canvas() {
    if (saved_)
        ::RestoreDC(dc_, saved_);
}

void Canvas::FillRect(const RECT& rect, TColor color) {
    GdiBrush brush(::CreateSolidBrush(ColorToRGB(color)));
    ::FillRect(dc_, &rect, brush.get());
}

void Canvas::FrameRect(const RECT& rect, TColor color) {
    GdiBrush brush(::CreateSolidBrush(ColorToRGB(color)));
    ::FrameRect(dc_, &rect, brush.get());
}

void Canvas::SetBrushClear() {
    ::SetBkMode(dc_, TRANSPARENT);
}

// The font object outlives the canvas (it belongs to the control), and RestoreDC selects the
// previous font back before the control could free it.
void Canvas::SelectFont(const TFont& font) {
    ::SelectObject(dc_, font.Handle());
}

void Canvas::SetFontColor(TColor color) {
    ::SetTextColor(dc_, ColorToRGB(color));
}

SIZE Canvas::TextExtent(std::string_view text) {
    const std::wstring wide = Widen(text);
    SIZE size{};
    ::GetTextExtentPoint32W(dc_, wide.c_str(), int(wide.size()), &size);
    return size;
}

void Canvas::TextOut(int x, int y, std::string_view text) {
    const std::wstring wide = Widen(text);
    ::TextOutW(dc_, x, y, wide.c_str(), int(wide.size()));
}

int Canvas::DrawText(std::string_view text, RECT& rect, UINT flags) {
    std::wstring wide = Widen(text);
    // -1: up to the first NUL, as for a C string.
    return ::DrawTextW(dc_, wide.c_str(), -1, &rect, flags);
}
