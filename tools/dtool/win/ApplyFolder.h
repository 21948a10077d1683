#pragma once
// dtool apply without --install-dir: takes the folder the wizard would propose, tells on
// standard error and in the log which one and why, and does what the wizard's start command
// does with it, the question "is it right without quenlar.exe?" answered by --yes. Where
// that folder would be a guess among several holding quenlar.exe, it takes none.

#include <optional>
#include <string>

class ApplyLog;
class SystemServices;

// Sets InstallDir and writes the log's start line. Returns nothing when the run may start,
// else the outcome for the log's end line; the reason is already on standard error.
std::optional<std::string> SettleFoundInstallFolder(SystemServices& sys, bool yes, ApplyLog& log);
