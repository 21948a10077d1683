#pragma once
// A font as a window description gives it, and its HFONT made for one screen density.

#include "Color.h"
#include "GdiOwners.h"

#include <cstdint>
#include <string>
#include <utility>

struct TFontDesc {
    std::string Name = "Tahoma";
    // At 96 DPI. Negative: the character height in pixels; positive: the cell height.
    int Height = -11;
    bool Bold = false;
    TColor Color = clWindowText;
    uint8_t Charset = DEFAULT_CHARSET;

    bool operator==(const TFontDesc&) const = default;
};

GdiFont CreateFontFor(const TFontDesc& desc, int dpi);

// A control's font: the description plus the handle, made on first use and kept until the
// description or the density changes. Copies take the description and density only.
class TFont {
  public:
    TFont() = default;
    explicit TFont(TFontDesc desc) : desc_(std::move(desc)) {}
    TFont(const TFont& other) : desc_(other.desc_), dpi_(other.dpi_) {}
    TFont& operator=(const TFont& other) {
        if (this != &other) {
            desc_ = other.desc_;
            dpi_ = other.dpi_;
            handle_.reset();
        }
        return *this;
    }

    const TFontDesc& Desc() const { return desc_; }
    TColor Color() const { return desc_.Color; }
    int Dpi() const { return dpi_; }

    // Return whether anything changed.
    bool Assign(const TFontDesc& desc);
    bool SetDpi(int dpi);

    HFONT Handle() const;

  private:
    TFontDesc desc_;
    int dpi_ = 96;
    mutable GdiFont handle_;
};
