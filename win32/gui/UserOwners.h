#pragma once
// Owners of user32 handles that this program creates itself: windows and icons.

#include <windows.h>

#include "Handles.h"

struct WindowTraits {
    using Handle = HWND;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DestroyWindow(h); }
};
using WindowOwner = UniqueHandle<WindowTraits>;

struct IconTraits {
    using Handle = HICON;
    static Handle Invalid() { return nullptr; }
    static void Close(Handle h) { ::DestroyIcon(h); }
};
using IconOwner = UniqueHandle<IconTraits>;
