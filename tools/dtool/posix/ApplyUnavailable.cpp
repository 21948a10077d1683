#include <cstdio>

#include "Commands.h"

// Applying writes into Windows folders and reads the Windows registry: only the Windows
// builds of dtool carry it.
int RunApply(const Args&) {
    std::fputs("dtool: apply runs on Windows only (use build/win64/dtool.exe or the 32-bit one)\n",
               stderr);
    return 2;
}
