/*
 * Settles the install folder for a run that was not told one: the finder's choice goes into the
 * global InstallDir, is told on standard error and opens the log, and after that the folder is
 * prepared. Each refusal tells its reason first and then returns a short outcome, so the caller
 * has only the log's end line left to write.
 */
#include "ApplyFolder.h"

#include "ApplyLog.h"
#include "ConsoleHost.h"
#include "Global.h"
#include "InstallFolderFinder.h"
#include "InstallFolderStart.h"

namespace {

void Tell(const std::string& text) {
    ErrorLine("dtool apply: " + text);
}

}  // namespace

std::optional<std::string> SettleFoundInstallFolder(SystemServices& sys, bool yes, ApplyLog& log) {
    const FoundInstallFolder found = FindInstallFolder(sys);
    // Set before the several-folders check, because the start line is written for refused runs
    // too.
    InstallDir = found.folder;
    for (const std::string& note : found.notes) Tell(note);
    if (found.several.empty())
        Tell("install folder " + Quoted(InstallDir) + ": " + found.how);
    else
        Tell("no install folder taken: " + found.how +
             ", so nothing was written. Name the product's folder with --install-dir.");
    log.Start(SourceDir, InstallDir, found.how);
    for (const std::string& note : found.notes) log.Line({"note", note});
    if (!found.several.empty())
        return "not started: quenlar.exe is in several folders";

    // The callback stands in for a prompt: its answer is the --yes flag, and the question reaches
    // the log just when PrepareInstallFolder asks it.
    const StartFolder folder = PrepareInstallFolder(sys, InstallDir, [&] {
        log.Line({"question", kNoProductQuestion, yes ? "yes (--yes)" : "cancel (no --yes)"});
        return yes;
    });
    if (folder == StartFolder::Declined) {
        Tell("no quenlar.exe in " + Quoted(InstallDir) +
             ", so nothing was written. Name the product's folder with --install-dir, or add "
             "--yes to update into this folder all the same.");
        return "not started: no quenlar.exe in the install folder";
    }
    if (folder == StartFolder::NotCreated) {
        Tell(std::string(kFolderNotCreated) + " " + Quoted(InstallDir) +
             ": name another folder with --install-dir.");
        return std::string("not started: ") + kFolderNotCreated;
    }
    return std::nullopt;
}
