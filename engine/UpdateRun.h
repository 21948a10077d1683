#pragma once
// The update run: applies "ProgramFiles.dt" from SourceDir to the folders its names give.

#include <string>

#include "Global.h"
#include "SystemServices.h"
#include "UpdateHost.h"

// Returns true when the update completed. Shows its one error or warning box through the host.
bool RunUpdate(UpdateHost& host, SystemServices& sys, bool overwrite = true);

// Writes every entry of the archive. Returns true when it went through the whole index.
bool ExtractArchive(UpdateHost& host, SystemServices& sys, const std::string& archivePath,
                    TMessages& report, bool overwrite);
