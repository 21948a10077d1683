#include "LogFile.h"

#include "HeldFolders.h"

std::optional<AppendFile> OpenLogFile(SystemServices& sys, const std::string& path) {
    // The folders are let go once the file is open: its handle stays where it was opened.
    HeldFolders folders(sys);
    const HeldFolders::Place place = folders.Reach(path);
    if (!place.folder) {
        return std::nullopt;
    }
    return sys.OpenForAppending(*place.folder, place.name);
}
