#pragma once
// What the start command does with the install folder before a run: the product must be
// there, or whoever starts the run must agree to go on without it; then the folder is made.
// Shared by the wizard and by `dtool apply`, which answers the question from its command line.

#include <functional>
#include <string>

class SystemServices;

inline constexpr const char* kNoProductQuestion =
    "Не обнаружена программа в указанной папке. Продолжить?";
inline constexpr const char* kFolderNotCreated = "Ошибка создания директории.";

enum class StartFolder {
    Ready,       // the folder exists; the run may start
    Declined,    // quenlar.exe is missing and the answer was no; nothing was created
    NotCreated,  // the folder could not be made
};

// `folder` is already without trailing backslashes. `goOnWithoutProduct` is asked only when
// the folder holds no quenlar.exe.
StartFolder PrepareInstallFolder(SystemServices& sys, const std::string& folder,
                                 const std::function<bool()>& goOnWithoutProduct);
