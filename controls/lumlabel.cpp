/*
 * Draws a caption together with offset copies of itself that give it depth or an outline.
 * ForEachTextCopy decides the offsets and colours but draws nothing; Paint hands it a callback
 * that draws one copy per call, then adds the face. The setters store a changed look and
 * invalidate the label.
 */
#include "lumlabel.h"

void ForEachTextCopy(const LumLabelLook& look,
                     const std::function<void(int dx, int dy, TColor color)>& copy) {
    switch (look.TextStyle) {
        case tsRaised:
            copy(1, 1, clBtnShadow);
            copy(-1, -1, clBtnHighlight);
            break;
        case tsRecessed:
            copy(1, 1, clBtnHighlight);
            copy(-1, -1, clBtnShadow);
            break;
        case tsShadow:
            copy(look.ShadowWidth, look.ShadowWidth, look.ShadowColor);
            break;
        case tsBorder:
            // A width of 2 gives offsets 1 and 2 on both axes, mirrored into four corners, so 16
            // copies; a width of 0 gives none.
            for (int i = 1; i <= look.BorderWidth; ++i) {
                for (int j = 1; j <= look.BorderWidth; ++j) {
                    copy(i, j, look.BorderColor);
                    copy(i, -j, look.BorderColor);
                    copy(-i, j, look.BorderColor);
                    copy(-i, -j, look.BorderColor);
                }
            }
            break;
        default:  // tsNone, and any value outside the five
            break;
    }
}

TLumLabel::TLumLabel() {
    RemoveStyle(csOpaque);
    SetHeight(17);
    SetWidth(50);
}

void TLumLabel::SetTextStyle(TTextStyle style) {
    if (style == look_.TextStyle)
        return;
    look_.TextStyle = style;
    Invalidate();
}

void TLumLabel::SetBorderColor(TColor color) {
    if (color == look_.BorderColor)
        return;
    look_.BorderColor = color;
    Invalidate();
}

void TLumLabel::SetBorderWidth(uint8_t width) {
    if (width == look_.BorderWidth)
        return;
    look_.BorderWidth = width;
    Invalidate();
}

void TLumLabel::SetShadowColor(TColor color) {
    if (color == look_.ShadowColor)
        return;
    look_.ShadowColor = color;
    Invalidate();
}

void TLumLabel::SetShadowWidth(uint8_t width) {
    if (width >= 10 || width == look_.ShadowWidth)
        return;
    look_.ShadowWidth = width;
    Invalidate();
}

void TLumLabel::CaptionChanged() {
    Invalidate();
}

void TLumLabel::Paint(Canvas& canvas) {
    if (!Transparent())
        canvas.FillRect({0, 0, Width(), Height()}, Color());
    canvas.SetBrushClear();
    const RECT face{1, 0, Width() + 1, Height()};
    const UINT flags = LabelTextFlags(Alignment(), WordWrap(), ShowAccelChar());
    canvas.SelectFont(Font());
    // A disabled label gets no effect copies, only the grey face below.
    if (Enabled()) {
        ForEachTextCopy(look_, [&](int dx, int dy, TColor color) {
            canvas.SetFontColor(color);
            // Each copy starts from the untouched face, or the offsets would add up from call to
            // call.
            RECT moved = face;
            ::OffsetRect(&moved, dx, dy);
            canvas.DrawText(Caption(), moved, flags);
        });
    }
    // The face comes last so that it lies over the copies.
    canvas.SetFontColor(Enabled() ? Font().Color() : clGrayText);
    RECT rect = face;
    canvas.DrawText(Caption(), rect, flags);
}
