// dtool: the console side of the update engine.

#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"

#ifdef _WIN32
#include <windows.h>

#include "DllSearch.h"
#include "WideText.h"
#endif

namespace {

constexpr const char* kUsage =
    "usage: dtool COMMAND [OPTIONS]\n"
    "\n"
    "  apply    apply ProgramFiles.dt to the installed product (Windows)\n"
    "  pack     build an update archive from folders\n"
    "  list     list the entries of an archive\n"
    "  verify   check an archive for everything a reader could trip on\n"
    "\n"
    "dtool COMMAND --help shows the options of one command.\n";

struct Command {
    const char* name;
    int (*run)(const Args&);
};

constexpr Command kCommands[] = {
    {"apply", RunApply},
    {"pack", RunPack},
    {"list", RunList},
    {"verify", RunVerify},
};

int Dispatch(const Args& argv) {
    if (argv.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (argv[0] == "--help" || argv[0] == "-h" || argv[0] == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    for (const Command& c : kCommands) {
        if (argv[0] == c.name) return c.run(Args(argv.begin() + 1, argv.end()));
    }
    std::fprintf(stderr, "dtool: unknown command '%s'\n\n%s", argv[0].c_str(), kUsage);
    return 2;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    // apply runs as SYSTEM from a share that others may write.
    RestrictDllSearchToSystem32();
    // Output is UTF-8 whether it goes to a console or a pipe; the user's console gets its
    // own code page back afterwards.
    const UINT consoleCodePage = GetConsoleOutputCP();
    SetConsoleOutputCP(CP_UTF8);
    Args args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    const int status = Dispatch(args);
    std::fflush(stdout);
    if (consoleCodePage != 0) SetConsoleOutputCP(consoleCodePage);
    return status;
}
#else
int main(int argc, char** argv) { return Dispatch(Args(argv + 1, argv + argc)); }
#endif
