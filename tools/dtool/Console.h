#pragma once
// Where a command prints: stdout/stderr for the real tool, temporary files in tests.

#include <cstdio>
#include <string>
#include <vector>

struct Console {
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool terminal = false;  // err is a terminal, so a progress line may be redrawn on it
};

// The console of the running process.
Console ProcessConsole();

// Parses "--help", "-h" and options of a command. Options that take a value accept
// "--name VALUE" and "--name=VALUE"; "--" ends the options.
struct OptionSpec {
    const char* longName;   // "--output"
    const char* shortName;  // "-o" or nullptr
    bool takesValue;
};

struct ParsedArgs {
    std::vector<std::pair<std::string, std::string>> options;  // long name, value
    std::vector<std::string> operands;
    bool help = false;
    std::string error;  // set on a usage error
    bool Has(const std::string& longName) const;
    std::string Value(const std::string& longName) const;  // the last one given
};

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// Prints "dtool CMD: message" and the synopsis (first line of `usage`) to err; returns 2.
int UsageError(Console& console, const char* command, const std::string& message,
               const char* usage);
