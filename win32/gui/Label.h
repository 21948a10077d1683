#pragma once
// A windowless static text. It sizes itself to its caption while AutoSize is on.

#include "GraphicControl.h"

#include <cstdint>
#include <string>

enum TAlignment : uint8_t { taLeftJustify = 0, taRightJustify = 1, taCenter = 2 };
enum TTextLayout : uint8_t { tlTop = 0, tlCenter = 1, tlBottom = 2 };

// DrawText flags for a label's caption: the alignment, tabs expanded, word breaks when
// wrapping, and no accelerator prefix handling when accelerator characters are off.
UINT LabelTextFlags(TAlignment alignment, bool wordWrap, bool showAccelChar);
// The caption as it reads on the screen: each '&' that marks the next letter dropped, "&&"
// read as one '&'.
std::string WithoutAccelMarks(const std::string& caption);

class TLabel : public TGraphicControl {
  public:
    TLabel();

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment alignment);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool wordWrap);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);
    bool ShowAccelChar() const { return showAccelChar_; }
    void SetShowAccelChar(bool show);
    // Transparent: the opaque style flag is clear and no background is drawn.
    bool Transparent() const { return !HasStyle(csOpaque); }
    void SetTransparent(bool transparent);
    // Kept for the window descriptions; the text is always drawn from the top.
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout layout);
    // A label whose caption changes many times a second (the file being written) draws each
    // new caption at once instead of waiting for the next paint message.
    void SetPaintsAtOnce(bool atOnce) { paintsAtOnce_ = atOnce; }

    // With AutoSize on: width and height become those of the caption measured on the screen
    // in the label's font; the left edge stays, or the right edge with taRightJustify.
    void AdjustBounds();
    // The window that built the label has set all of it: fit it once.
    void Loaded() { AdjustBounds(); }

    // Static text named by its caption as shown.
    long AccRole() const override;
    std::string AccName() const override;

  protected:
    void Paint(Canvas& canvas) override;
    // A new caption fits the bounds and repaints.
    virtual void CaptionChanged();
    void FontChanged() override;

  private:
    std::string caption_;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool wordWrap_ = false;
    bool autoSize_ = true;
    bool showAccelChar_ = true;
    bool paintsAtOnce_ = false;
};
