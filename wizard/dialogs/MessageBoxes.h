#pragma once
// The system message box for errors and warnings.

#include <string>

#include <windows.h>

inline constexpr const char* kErrorCaption = "Ошибка";
inline constexpr const char* kWarningCaption = "Внимание";
inline constexpr UINT kErrorBoxStyle = MB_TOPMOST | MB_SETFOREGROUND | MB_ICONERROR | MB_OK;
inline constexpr UINT kWarningBoxStyle = MB_TOPMOST | MB_SETFOREGROUND | MB_ICONWARNING | MB_OK;
static_assert(kErrorBoxStyle == 0x50010 && kWarningBoxStyle == 0x50030);

// The box is owned by the program's active window; `appWindow` is the owner's stand-in while
// the program is in the background.
void ShowError(const std::string& caption, const std::string& message, HWND appWindow = nullptr);
void ShowWarning(const std::string& message, HWND appWindow = nullptr);

// The window that has, or last had, the focus in this program's GUI thread, or none.
// `fallback` (the application's window, when known) stands in while the program is in the
// background and the thread has no active window.
HWND ActiveOwner(HWND fallback = nullptr);
