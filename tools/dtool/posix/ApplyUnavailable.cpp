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
    // Said to whoever has the shipped Linux tool, who has dtool.exe beside it, not a build tree.
    std::fputs("dtool: apply runs on Windows only: run dtool.exe apply on the machine to update\n",
               console.err);
    return 2;
}

int RunApply(const Args& args) {
    Console console = ProcessConsole();
    return ApplyCommand(args, console);
}
