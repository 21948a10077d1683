#include "InstallFolderStart.h"

#include "Global.h"
#include "InstallProposal.h"

StartFolder PrepareInstallFolder(SystemServices& sys, const std::string& folder,
                                 const std::function<bool()>& goOnWithoutProduct) {
    if (!PlainFileExists(sys, folder + "\\quenlar.exe") && !goOnWithoutProduct())
        return StartFolder::Declined;
    try {
        ForceFolders(sys, folder);
    } catch (...) {
        // Whether the folder is there is decided just below.
    }
    return DirExistsQuiet(sys, folder) ? StartFolder::Ready : StartFolder::NotCreated;
}
