#pragma once
// Real files, folders and processes for the tests that run under Wine. Paths are UTF-8 with
// backslashes, as the engine takes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Handles.h"

// A fresh folder under the temporary folder, removed with its content when destroyed.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

// Removes a folder and everything in it, read-only files included.
void RemoveTree(const std::string& path);
void MakeFolders(const std::string& path);

void WriteFileBytes(const std::string& path, const std::string& bytes);
// Throws std::runtime_error when the file cannot be read.
std::string ReadFileBytes(const std::string& path);
bool Exists(const std::string& path);
uint32_t Attributes(const std::string& path);
// The names a folder lists, as the system spells them (".", ".." left out), sorted.
std::vector<std::string> ListFolder(const std::string& path);

// The folder of the running test program: dtool.exe and the helpers lie there too.
std::string OwnFolder();

struct ProcessResult {
    int exitCode = -1;
    std::string out;  // standard output, as written
    std::string err;  // standard error
};

// A started program whose standard output is read as it comes; standard error is collected
// on the side so that neither pipe can fill up and stall it.
class ChildProcess {
  public:
    // Lockstep: each write of the program to standard output waits until it is read, so the
    // program stands still at the point it wrote last while the test stops reading.
    enum class Output { Buffered, Lockstep };
    ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                 Output output = Output::Buffered);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output without its end; false at the end of the output.
    bool ReadLine(std::string& line);
    // Reads the output to its end, waits for the exit and returns everything.
    ProcessResult Finish();
    // Ends the program at once, as the task manager does: no code of its own runs any more.
    void Kill();

  private:
    struct Impl;
    Impl* impl_;
};

// Holds a file (or, with "scan", every file of a folder now and then) through the helper
// program test_locker.exe until released or destroyed; `mode` is one of its modes.
class Locker {
  public:
    Locker(const std::string& path, const std::string& mode);
    ~Locker();
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;
    bool held() const { return held_; }
    void Release();

  private:
    KernelHandle release_;  // the event that lets the helper go
    std::unique_ptr<ChildProcess> child_;
    bool held_ = false;
};

// The system's number for the file behind a name: the same after a write in place, another
// once a move has put a new file there. 0 when it cannot be told.
uint64_t FileId(const std::string& path);

// Runs a program to its end with its output captured.
ProcessResult RunProgram(const std::string& exe, const std::vector<std::string>& args);

// One command line argument quoted the way the C runtime splits them again.
std::wstring QuoteArgument(const std::wstring& arg);

// Lines without their ends.
std::vector<std::string> SplitLines(const std::string& text);
