/*
 * Gives tests a surface that GDI draws on and whose pixels they can read as plain memory. The
 * constructor selects a DIB section into a memory DC: Fill and CopyFromWindow write through the
 * DC, while Pixel reads the section's bits directly. SaveBmp collects its image through Pixel.
 */
#include "Offscreen.h"

#include <cstdio>
#include <vector>

Rgb ToRgb(COLORREF color) {
    return {GetRValue(color), GetGValue(color), GetBValue(color)};
}

std::string Describe(const Rgb& rgb) {
    return "(" + std::to_string(rgb.R) + ", " + std::to_string(rgb.G) + ", " +
           std::to_string(rgb.B) + ")";
}

Offscreen::Offscreen(int width, int height, TColor fill)
    : width_(width), height_(height), dc_(CompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The bitmap owns the memory behind bits, so bits_ is valid only as long as bitmap_ lives.
    bitmap_.reset(::CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<uint32_t*>(bits);
    select_ = SelectedObject(dc_.get(), bitmap_.get());
    Fill(fill);
}

Rgb Offscreen::Pixel(int x, int y) const {
    ::GdiFlush();
    // A pixel is 0x00RRGGBB, the reverse of a COLORREF. Four-byte pixels need no row padding; x
    // and y must lie inside the bitmap.
    const uint32_t p = bits_[size_t(y) * size_t(width_) + size_t(x)];
    return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

void Offscreen::Fill(TColor color) {
    GdiBrush brush(::CreateSolidBrush(ColorToRGB(color)));
    const RECT all{0, 0, width_, height_};
    ::FillRect(dc_.get(), &all, brush.get());
}

void Offscreen::CopyFromWindow(HWND window, int x, int y) {
    ScreenDC source(window);
    ::BitBlt(dc_.get(), 0, 0, width_, height_, source.get(), x, y, SRCCOPY);
}

bool Offscreen::SaveBmp(const std::string& path) const {
    // BMP rows are padded to a multiple of 4 bytes: width 5 takes 15, so 16.
    const int rowBytes = (width_ * 3 + 3) & ~3;
    const uint32_t imageBytes = uint32_t(rowBytes) * uint32_t(height_);
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + imageBytes;
    info.biSize = sizeof info;
    info.biWidth = width_;
    info.biHeight = height_;  // bottom-up, as BMP readers expect
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = imageBytes;
    std::vector<unsigned char> image(imageBytes, 0);
    for (int y = 0; y < height_; ++y) {
        // Row 0, the top one, goes last in the file.
        unsigned char* row = image.data() + size_t(height_ - 1 - y) * size_t(rowBytes);
        for (int x = 0; x < width_; ++x) {
            const Rgb p = Pixel(x, y);
            row[x * 3 + 0] = (unsigned char)p.B;
            row[x * 3 + 1] = (unsigned char)p.G;
            row[x * 3 + 2] = (unsigned char)p.R;
        }
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info, sizeof info, 1, out) == 1 &&
              std::fwrite(image.data(), 1, image.size(), out) == image.size();
    // fclose comes first in the expression, so the file is closed even after a failed write, and a
    // failed flush counts too.
    ok = std::fclose(out) == 0 && ok;
    return ok;
}
