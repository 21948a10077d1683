#pragma once
// TLumLabel: a label that draws its caption raised, recessed, with a drop shadow or with an
// outline. The effect is a number of copies of the whole caption drawn at small offsets in
// other colours before the face. The text rectangle is the client rectangle moved one pixel
// to the right. Transparent from construction.

#include "Label.h"

#include <cstdint>
#include <functional>

enum TTextStyle : uint8_t { tsNone = 0, tsRaised = 1, tsRecessed = 2, tsShadow = 3, tsBorder = 4 };

struct LumLabelLook {
    TTextStyle TextStyle = tsNone;
    TColor BorderColor = clWhite;
    uint8_t BorderWidth = 0;
    TColor ShadowColor = clBlack;
    uint8_t ShadowWidth = 0;
};

// Calls `copy` for each effect copy, in drawing order, with its offset (right, down) from the
// face and its colour. tsBorder uses diagonal offsets only: 4 × BorderWidth² copies.
void ForEachTextCopy(const LumLabelLook& look,
                     const std::function<void(int dx, int dy, TColor color)>& copy);

class TLumLabel : public TLabel {
  public:
    TLumLabel();

    TTextStyle TextStyle() const { return look_.TextStyle; }
    void SetTextStyle(TTextStyle style);
    TColor BorderColor() const { return look_.BorderColor; }
    void SetBorderColor(TColor color);
    uint8_t BorderWidth() const { return look_.BorderWidth; }
    void SetBorderWidth(uint8_t width);
    TColor ShadowColor() const { return look_.ShadowColor; }
    void SetShadowColor(TColor color);
    uint8_t ShadowWidth() const { return look_.ShadowWidth; }
    // 10 or more is ignored: the value stays and nothing repaints.
    void SetShadowWidth(uint8_t width);

  protected:
    void Paint(Canvas& canvas) override;
    // A new caption only repaints; the bounds stay.
    void CaptionChanged() override;

  private:
    LumLabelLook look_;
};
