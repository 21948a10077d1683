#include "ApplyUnavailable.h"

#include <cstdio>

#include "ApplyCommandLine.h"

// Applying writes into Windows folders and reads the Windows registry: only the Windows
// builds of dtool carry it. Its help is here all the same, as for every command.
int ApplyCommand(const Args& args, Console& console) {
    if (ParseArgs(args, kApplyOptions).help) {
        std::fputs(kApplyUsage, console.out);
        return 0;
    }
    std::fputs("dtool: apply runs on Windows only (use build/win64/dtool.exe or the 32-bit one)\n",
               console.err);
    return 2;
}

int RunApply(const Args& args) {
    Console console = ProcessConsole();
    return ApplyCommand(args, console);
}
