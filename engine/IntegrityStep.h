#pragma once
// The first step of a run over an archive that declares an integrity record: the whole archive
// is read and compared with its record before any entry is touched, so that a damaged or cut
// archive changes nothing on the disk. Archives without the declaration pass untouched.

#include <functional>
#include <string>

#include "Global.h"
#include "SystemServices.h"
#include "UpdateHost.h"

// True when the entries may be applied; the archive is then positioned at its start. False
// when the run must stop: the archive is damaged (the report's Error says so) or `goOn`,
// asked after each step of the gauge, answered false (the user cancelled).
bool CheckDeclaredArchive(UpdateHost& host, SysFile& archive, const std::string& archivePath,
                          TMessages& report, const std::function<bool()>& goOn);
