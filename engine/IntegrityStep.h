#pragma once
// The first step of a run over an archive that declares an integrity record: the whole archive
// is read and compared with its record before any entry is touched, so that a damaged or cut
// archive changes nothing on the disk. Archives without the declaration pass untouched, unless
// a signature is required: it is checked in the same pass.

#include <functional>

#include "ArchiveSignature.h"
#include "SystemServices.h"
#include "UpdateHost.h"

enum class ArchiveCheck {
    Plain,         // no record to check: the archive is positioned at its start
    Intact,        // its bytes match its record: the archive is positioned at its start
    Stopped,       // `goOn`, asked after each step of the gauge, answered false (cancelled)
    Damaged,       // its bytes do not match its record
    Unreadable,    // a read failed
    NotSigned,     // a signature is required: none, another key's, or one that does not verify
    OtherVersion,  // signed by the key, for another version of the program
};

// No memory for the check raises std::bad_alloc.
ArchiveCheck CheckDeclaredArchive(UpdateHost& host, SysFile& archive,
                                  const std::function<bool()>& goOn,
                                  const archive::SignatureRequirement* signature = nullptr);
