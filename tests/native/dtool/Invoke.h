/*
 * Invoke gives a command a Console whose output and error streams are temporary files, and Drain
 * then rewinds, reads and closes each, which leaves the test the exit status and both texts.
 */
#pragma once
// Runs a dtool command in-process with its output captured.

#include <cstdio>
#include <string>

#include "ArchiveCommands.h"

using Command = int (*)(const Args&, Console&);

struct Captured {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Drain(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    // Closing a file from tmpfile also deletes it.
    std::fclose(f);
    return text;
}

inline Captured Invoke(Command command, const Args& args, bool terminal = false,
                       std::FILE* in = stdin) {
    Console console;
    console.out = std::tmpfile();
    console.err = std::tmpfile();
    console.terminal = terminal;
    console.in = in;
    Captured c;
    c.status = command(args, console);
    c.out = Drain(console.out);
    c.err = Drain(console.err);
    return c;
}
