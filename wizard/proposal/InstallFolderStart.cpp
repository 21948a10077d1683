/*
 * Checks the folder for quenlar.exe, asks the caller if it is missing, and only then has the
 * folder made.
 */
#include "InstallFolderStart.h"

#include "Global.h"
#include "InstallProposal.h"

StartFolder PrepareInstallFolder(SystemServices& sys, const std::string& folder,
                                 const std::function<bool()>& goOnWithoutProduct) {
    // An empty goOnWithoutProduct throws std::bad_function_call when the file is missing.
    if (!PlainFileExists(sys, folder + "\\quenlar.exe") && !goOnWithoutProduct())
        return StartFolder::Declined;
    return EnsureFolder(sys, folder) ? StartFolder::Ready : StartFolder::NotCreated;
}
