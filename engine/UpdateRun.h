#pragma once
// The update run: applies "ProgramFiles.dt" from SourceDir to the folders its names give.

#include <string>

#include "ArchiveSignature.h"
#include "Global.h"
#include "SystemServices.h"
#include "UpdateHost.h"

// Returns true when the update completed. Shows its one error or warning box through the host.
// With `signature` the archive is applied only when the required key signed it for the
// required version. `hashing` gives the SHA-256 that checks the files of a format-2 archive of
// that kind when no signature is required (with one, its crypto does).
bool RunUpdate(UpdateHost& host, SystemServices& sys, bool overwrite = true,
               const archive::SignatureRequirement* signature = nullptr,
               const archive::SignatureCrypto* hashing = nullptr);

// Writes every entry of the archive. Returns true when it went through the whole index.
bool ExtractArchive(UpdateHost& host, SystemServices& sys, const std::string& archivePath,
                    TMessages& report, bool overwrite,
                    const archive::SignatureRequirement* signature = nullptr,
                    const archive::SignatureCrypto* hashing = nullptr);
