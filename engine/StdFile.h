#pragma once
// A read-only SysFile over standard C++ streams, for the tools that inspect archives on any
// system (the update itself goes through SystemServices). The path is UTF-8.

#include <memory>
#include <string>

#include "SystemServices.h"

// nullptr when the file cannot be opened or is a folder.
std::unique_ptr<SysFile> OpenStdFileForReading(const std::string& path);
