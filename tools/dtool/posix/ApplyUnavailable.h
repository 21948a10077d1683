#pragma once
// dtool apply where it cannot run: its help, and a usage error for everything else.

#include "Commands.h"
#include "Console.h"

int ApplyCommand(const Args& args, Console& console);
