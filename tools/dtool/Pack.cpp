#include <cstdio>

#include "Commands.h"

int RunPack(const Args&) {
    std::fputs("dtool: not built yet\n", stderr);
    return 2;
}
