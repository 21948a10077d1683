#include <cstdio>

#include "Commands.h"

int RunApply(const Args&) {
    std::fputs("dtool: not built yet\n", stderr);
    return 2;
}
