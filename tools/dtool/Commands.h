#pragma once
// The dtool commands. Arguments are UTF-8, without the program and command names.
// Each returns the process exit status.

#include <string>
#include <vector>

using Args = std::vector<std::string>;

int RunApply(const Args& args);
int RunPack(const Args& args);
int RunList(const Args& args);
int RunVerify(const Args& args);
