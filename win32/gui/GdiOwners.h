#pragma once
// Owners of GDI handles and device contexts, one type per kind. Non-copyable, movable;
// release() hands the handle over without freeing it. A borrowed HDC or HGDIOBJ stays a plain
// handle.

#include "Handles.h"

#include <windows.h>

#include <utility>

template <typename H>
struct GdiObjectTraits {
    using Handle = H;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteObject(h); }
};
// A pen, brush, font or bitmap made with one of the Create* functions.
template <typename H>
using GdiObject = UniqueHandle<GdiObjectTraits<H>>;

using GdiBrush = GdiObject<HBRUSH>;
using GdiFont = GdiObject<HFONT>;
using GdiBitmap = GdiObject<HBITMAP>;
using GdiPen = GdiObject<HPEN>;

struct MemoryDCTraits {
    using Handle = HDC;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DeleteDC(h); }
};
// A DC from CreateCompatibleDC; make one with CompatibleDC.
using MemoryDC = UniqueHandle<MemoryDCTraits>;
// Compatible with `reference`; null makes one compatible with the screen.
inline MemoryDC CompatibleDC(HDC reference) {
    return MemoryDC(::CreateCompatibleDC(reference));
}

// Selects an object into a DC and puts the previous one back, so that the object can be freed
// afterwards. Declare it after the owner of the object it selects.
class SelectedObject {
  public:
    SelectedObject() = default;
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~SelectedObject() { reset(); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    SelectedObject(SelectedObject&& other) noexcept
        : dc_(std::exchange(other.dc_, nullptr)),
          previous_(std::exchange(other.previous_, nullptr)) {}
    SelectedObject& operator=(SelectedObject&& other) noexcept {
        if (this != &other) {
            reset();
            dc_ = std::exchange(other.dc_, nullptr);
            previous_ = std::exchange(other.previous_, nullptr);
        }
        return *this;
    }

    // Keeps the object selected; the caller takes over restoring `previous`.
    HGDIOBJ release() {
        dc_ = nullptr;
        return std::exchange(previous_, nullptr);
    }
    void reset() {
        if (dc_ && previous_)
            ::SelectObject(dc_, previous_);
        dc_ = nullptr;
        previous_ = nullptr;
    }

  private:
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// The BeginPaint/EndPaint pair of one WM_PAINT. EndPaint runs even when painting throws, so the
// window is validated and no endless stream of WM_PAINT follows a failed paint.
class PaintPair {
  public:
    explicit PaintPair(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &ps_); }
    ~PaintPair() {
        if (window_)
            ::EndPaint(window_, &ps_);
    }
    PaintPair(const PaintPair&) = delete;
    PaintPair& operator=(const PaintPair&) = delete;
    PaintPair(PaintPair&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), dc_(other.dc_), ps_(other.ps_) {}
    PaintPair& operator=(PaintPair&&) = delete;

    HDC dc() const { return dc_; }
    const PAINTSTRUCT& info() const { return ps_; }
    // Leaves EndPaint to the caller.
    HWND release() { return std::exchange(window_, nullptr); }

  private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    PAINTSTRUCT ps_{};
};

// GetDC/ReleaseDC: the screen's DC by default, or a window's.
class ScreenDC {
  public:
    explicit ScreenDC(HWND window = nullptr) : window_(window), dc_(::GetDC(window)) {}
    ~ScreenDC() { reset(); }
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    ScreenDC(ScreenDC&& other) noexcept
        : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
    ScreenDC& operator=(ScreenDC&& other) noexcept {
        if (this != &other) {
            reset();
            window_ = other.window_;
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }

    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }
    HDC release() { return std::exchange(dc_, nullptr); }
    void reset() {
        if (HDC old = std::exchange(dc_, nullptr))
            ::ReleaseDC(window_, old);
    }

  private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};
