#pragma once
// A 32-bit top-down bitmap in a memory DC, for painting controls off-screen and reading back
// their pixels.

#include "Color.h"
#include "GdiOwners.h"

#include <cstdint>
#include <ostream>
#include <string>

struct Rgb {
    int R = 0, G = 0, B = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb ToRgb(COLORREF color);
std::string Describe(const Rgb& rgb);
inline void PrintTo(const Rgb& rgb, std::ostream* out) {
    *out << Describe(rgb);
}

class Offscreen {
  public:
    Offscreen(int width, int height, TColor fill = clWhite);

    HDC dc() const { return dc_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb Pixel(int x, int y) const;
    void Fill(TColor color);
    // Copies what a window shows (its DC on the screen surface) into this bitmap.
    void CopyFromWindow(HWND window, int x, int y);
    // An uncompressed 24-bit BMP; false when the file cannot be written.
    bool SaveBmp(const std::string& path) const;

  private:
    int width_, height_;
    MemoryDC dc_;
    GdiBitmap bitmap_;
    SelectedObject select_;
    uint32_t* bits_ = nullptr;
};
