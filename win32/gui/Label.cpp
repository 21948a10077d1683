/*
 * Draws static text and keeps its rectangle fitted to that text. The setters return early on an
 * unchanged value, then refit or invalidate as the change needs. AdjustBounds measures and Paint
 * draws with flags from the same LabelTextFlags, so that wrapping and prefix handling agree
 * between the two. Whether the label is opaque lives in the csOpaque style, not in a field.
 */
#include "Label.h"

#include <oleacc.h>

#include "Accessible.h"
#include "GdiOwners.h"
#include "WideText.h"

UINT LabelTextFlags(TAlignment alignment, bool wordWrap, bool showAccelChar) {
    UINT flags = DT_EXPANDTABS;
    switch (alignment) {
        case taRightJustify:
            flags |= DT_RIGHT;
            break;
        case taCenter:
            flags |= DT_CENTER;
            break;
        default:
            flags |= DT_LEFT;
            break;
    }
    if (wordWrap)
        flags |= DT_WORDBREAK;
    if (!showAccelChar)
        flags |= DT_NOPREFIX;
    return flags;
}

std::string WithoutAccelMarks(const std::string& caption) {
    std::string shown;
    // The inner ++i steps over a mark, and the character after it is copied whatever it is: "A &&
    // &B" gives "A & B".
    for (size_t i = 0; i < caption.size(); ++i) {
        // A mark at the very end marks nothing and is not drawn either.
        if (caption[i] == '&' && ++i == caption.size())
            break;
        shown += caption[i];
    }
    return shown;
}

TLabel::TLabel() {
    // Opaque from the start, because Paint then fills the whole rectangle itself.
    AddStyle(csOpaque);
    SetBounds(0, 0, 65, 17);
}

void TLabel::SetCaption(std::string caption) {
    if (caption == caption_)
        return;
    caption_ = std::move(caption);
    CaptionChanged();
    // A screen reader reads a changing label (the file being written) as it changes.
    NotifyAccessible(EVENT_OBJECT_NAMECHANGE, *this);
}

long TLabel::AccRole() const {
    return ROLE_SYSTEM_STATICTEXT;
}

std::string TLabel::AccName() const {
    return showAccelChar_ ? WithoutAccelMarks(caption_) : caption_;
}

void TLabel::CaptionChanged() {
    const RECT before = BoundsRect();
    AdjustBounds();
    // A label that grew or shrank leaves container to paint around it: that waits for WM_PAINT.
    const RECT after = BoundsRect();
    if (paintsAtOnce_ && ::EqualRect(&before, &after)) {
        Repaint();
    } else {
        Invalidate();
    }
}

void TLabel::FontChanged() {
    AdjustBounds();
    Invalidate();
}

void TLabel::SetAlignment(TAlignment alignment) {
    if (alignment == alignment_)
        return;
    // Alignment only moves the text inside the same rectangle, so nothing is measured again.
    alignment_ = alignment;
    Invalidate();
}

void TLabel::SetWordWrap(bool wordWrap) {
    if (wordWrap == wordWrap_)
        return;
    wordWrap_ = wordWrap;
    AdjustBounds();
    Invalidate();
}

void TLabel::SetAutoSize(bool autoSize) {
    if (autoSize == autoSize_)
        return;
    autoSize_ = autoSize;
    AdjustBounds();
}

void TLabel::SetShowAccelChar(bool show) {
    if (show == showAccelChar_)
        return;
    showAccelChar_ = show;
    Invalidate();
}

void TLabel::SetTransparent(bool transparent) {
    if (transparent == Transparent())
        return;
    if (transparent) {
        RemoveStyle(csOpaque);
    } else {
        AddStyle(csOpaque);
    }
    Invalidate();
}

void TLabel::SetLayout(TTextLayout layout) {
    if (layout == layout_)
        return;
    layout_ = layout;
    Invalidate();
}

void TLabel::AdjustBounds() {
    if (!autoSize_)
        return;
    // Nothing to measure would give an empty rectangle: one blank keeps a line's height.
    const bool blank = caption_.empty() || (showAccelChar_ && caption_ == "&");
    const std::wstring wide = blank ? std::wstring(L" ") : Widen(caption_);
    ScreenDC screen;
    MemoryDC dc = CompatibleDC(screen.get());
    // Declared after the DC, so the previous font is selected back before the DC is deleted.
    SelectedObject font(dc.get(), Font().Handle());
    // The current width is the limit at which wrapped text breaks; DT_CALCRECT then overwrites
    // right and bottom. Measuring is left-aligned from zero, so those two are the new width and
    // height.
    RECT rect{0, 0, Width(), Height()};
    ::DrawTextW(dc.get(), wide.c_str(), -1, &rect,
                (LabelTextFlags(taLeftJustify, wordWrap_, showAccelChar_) | DT_CALCRECT));
    // Keeps the right edge in place: at left 100 and width 65, text 40 wide moves the left to 125,
    // and the edge stays at 165.
    const int left = alignment_ == taRightJustify ? Left() + Width() - rect.right : Left();
    SetBounds(left, Top(), rect.right, rect.bottom);
}

void TLabel::Paint(Canvas& canvas) {
    const RECT client{0, 0, Width(), Height()};
    if (!Transparent())
        canvas.FillRect(client, Color());
    canvas.SetBrushClear();
    canvas.SelectFont(Font());
    canvas.SetFontColor(Enabled() ? Font().Color() : clGrayText);
    RECT rect = client;
    canvas.DrawText(caption_, rect, LabelTextFlags(alignment_, wordWrap_, showAccelChar_));
}
