#include <cstdio>

#include "Commands.h"

int RunList(const Args&) {
    std::fputs("dtool: not built yet\n", stderr);
    return 2;
}
