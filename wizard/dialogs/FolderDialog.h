#pragma once
// The shell's folder browser.

#include <string>

#include <windows.h>
#include <shlobj.h>

inline constexpr UINT kFolderBrowserFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
static_assert(kFolderBrowserFlags == 0x41);
inline constexpr size_t kMaxFolderPath = MAX_PATH - 1;  // 259 characters

// Shows the browser owned by `appWindow` with `captionLine` above the tree, below `root` when
// that is not empty, with `folder` selected when it names an existing folder; otherwise
// `folder` is emptied first. True, with the chosen path in `folder`, when the user chose one.
// Needs the component object library initialised on this thread (ComInit).
bool SelectFolder(const std::string& captionLine, const std::string& root, std::string& folder,
                  HWND appWindow = nullptr);
