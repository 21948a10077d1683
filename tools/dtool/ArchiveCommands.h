#pragma once
// pack, list and verify, printing to a given console; RunPack and the others call these with
// the process's own.

#include "Commands.h"
#include "Console.h"

int PackCommand(const Args& args, Console& console);
int ListCommand(const Args& args, Console& console);
int VerifyCommand(const Args& args, Console& console);
