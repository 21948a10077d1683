/*
 * Sorts a widened path by its first characters, then decides which prefix it gets. SystemPath
 * touches only drive and share paths; KernelPath makes a relative path absolute, sorts it again
 * and then adds or swaps the prefix. A path that is already prefixed skips FullPath and so is not
 * normalised.
 */
#include "SystemPath.h"

#include <windows.h>

#include "WideText.h"

namespace {

bool IsSlash(wchar_t c) {
    return c == L'\\' || c == L'/';
}

enum class Kind { Prefixed, Drive, Share, Relative };

// The order matters: "\\?\C:\x" also starts with two slashes, so Share is tested after Prefixed.
// "C:x" and "\x" still depend on a current folder or drive and come out as Relative.
Kind KindOf(std::wstring_view path) {
    if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) &&
        (path[2] == L'?' || path[2] == L'.') && IsSlash(path[3])) {
        return Kind::Prefixed;
    }
    if (path.size() >= 4 && path.substr(0, 4) == L"\\??\\") {
        return Kind::Prefixed;
    }
    if (path.size() >= 3 && path[1] == L':' && IsSlash(path[2]) &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
        return Kind::Drive;
    }
    if (path.size() >= 2 && IsSlash(path[0]) && IsSlash(path[1])) {
        return Kind::Share;
    }
    return Kind::Relative;
}

// `prefix` + the absolute path, a share's two backslashes giving way to "UNC\".
std::wstring Prefixed(const std::wstring& path, Kind kind, const wchar_t* prefix) {
    const std::wstring full = FullPath(path);
    if (kind == Kind::Share) {
        return prefix + std::wstring(L"UNC\\") + full.substr(2);
    }
    return prefix + full;
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
    std::wstring full(path.size() + 16, L'\0');
    // A loop, since another thread may change the current folder between two calls and make the
    // result outgrow the size just asked for.
    for (;;) {
        const DWORD n = ::GetFullPathNameW(path.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0) {
            return path;
        }
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);  // n counts the ending zero when the buffer was too small
    }
}

std::wstring SystemPath(std::string_view utf8) {
    const std::wstring path = Widen(utf8);
    const Kind kind = KindOf(path);
    if (kind != Kind::Drive && kind != Kind::Share) {
        return path;
    }
    return Prefixed(path, kind, L"\\\\?\\");
}

std::wstring KernelPath(std::string_view utf8) {
    std::wstring path = Widen(utf8);
    Kind kind = KindOf(path);
    if (kind == Kind::Relative) {
        path = FullPath(path);
        kind = KindOf(path);
    }
    if (kind == Kind::Prefixed) {
        return path.substr(0, 4) == L"\\??\\" ? path : L"\\??\\" + path.substr(4);
    }
    return Prefixed(path, kind, L"\\??\\");
}
