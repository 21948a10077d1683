/*
 * Backs the Wine tests with real files, folders and child processes through the Win32 API, with
 * UTF-8 paths widened on the way in. The folder helpers build on one another: RemoveTree recurses
 * over ListFolder, and ScratchFolder clears and makes its folder with RemoveTree and MakeFolders.
 * ChildProcess runs a program on two pipes: a thread drains standard error, while ReadLine and
 * Finish share one buffer of standard output. Finish joins that thread, so the destructor calls it
 * when no one has. Locker drives its helper through the same class: it waits for the line "held",
 * and later sets an event and waits for the exit.
 */
#include "WineFiles.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "Handles.h"
#include "WideText.h"

namespace {

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // On success n is the length without the terminator; a value above MAX_PATH is the size a
    // larger buffer would need, with nothing usable in this one.
    if (n == 0 || n > MAX_PATH)
        throw std::runtime_error("no temporary folder");
    return std::wstring(buffer, n);
}

std::string ReadAll(HANDLE pipe) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    // A pipe ends with a failed read once its last write end is closed, a file with a successful
    // read of 0 bytes; the loop stops on either.
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}

// A pipe whose write end the child inherits and whose read end stays ours. A buffer of one
// byte makes every write wait for its reader.
void MakePipe(KernelHandle& readEnd, KernelHandle& writeEnd, DWORD buffer = 0) {
    // TRUE makes both ends inheritable. The read end is taken out of inheritance below, so that
    // the child gets just the end it writes to.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, buffer))
        throw std::runtime_error("CreatePipe failed");
    readEnd.reset(r);
    writeEnd.reset(w);
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    static unsigned counter = 0;
    // GetTempPathW ends its path with a backslash, so the name is appended directly. Process id
    // and counter keep folders of parallel runs and of one run apart.
    path_ = Narrow(TempFolder()) + "quenlar-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    // Process ids come round again, so a run that was cut short may have left a folder of this
    // very name.
    RemoveTree(path_);
    MakeFolders(path_);
}

ScratchFolder::~ScratchFolder() {
    RemoveTree(path_);
}

void RemoveTree(const std::string& path) {
    const std::wstring wide = Widen(path);
    // Read before the attributes are reset below, because the folder test further down needs the
    // old value.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(wide.c_str());
        return;
    }
    // ListFolder returns a finished list with its search closed, so deleting entries does not
    // disturb the listing. The folder must be empty before RemoveDirectoryW accepts it.
    for (const std::string& name : ListFolder(path)) RemoveTree(path + "\\" + name);
    ::RemoveDirectoryW(wide.c_str());
}

void MakeFolders(const std::string& path) {
    const size_t cut = path.rfind('\\');
    // Parents come first. A cut at 2 is the backslash of a drive root: "C:\a\b" recurses to "C:\a"
    // and stops there, never trying to make "C:". Folders that exist already just make
    // CreateDirectoryW fail, which is ignored.
    if (cut != std::string::npos && cut > 2)
        MakeFolders(path.substr(0, cut));
    ::CreateDirectoryW(Widen(path).c_str(), nullptr);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    const FileHandle h(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    if (!h || !::WriteFile(h.get(), bytes.data(), DWORD(bytes.size()), &put, nullptr) ||
        put != bytes.size())
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
    // Sharing for writing lets this open a file that another program holds open for writing, as
    // the locker's "write" mode does.
    const FileHandle h(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
    if (!h)
        throw std::runtime_error("cannot read " + path);
    return ReadAll(h.get());
}

bool Exists(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A missing path gives INVALID_FILE_ATTRIBUTES, which has all bits set; test for it before testing
// single bits.
uint32_t Attributes(const std::string& path) {
    return ::GetFileAttributesW(Widen(path).c_str());
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    FindHandle search(::FindFirstFileW(Widen(path + "\\*").c_str(), &data));
    if (!search)
        return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Narrow(name));
    } while (::FindNextFileW(search.get(), &data));
    // Sorted by UTF-8 bytes, so "Z" comes before "a", and tests can compare lists whatever order
    // the file system returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::string OwnFolder() {
    wchar_t buffer[32768];
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 32768);
    const std::string path = Narrow(std::wstring_view(buffer, n));
    return path.substr(0, path.rfind('\\'));
}

// An argument without blanks or quotes passes unchanged, even with a backslash at its end, as no
// quote mark follows it. An empty one becomes a pair of quotes, or it would vanish from the
// command line.
std::wstring QuoteArgument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring out = L"\"";
    // Backslashes are held back until the next character shows how to write them: before a quote
    // mark, one becomes three (two for itself, one to escape the quote); before other characters
    // they stay as they are.
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote mark.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they are doubled too: the folder "C:\My dir\" ends in
    // two backslashes inside its quotes.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

struct ChildProcess::Impl {
    KernelHandle process;
    KernelHandle out;
    KernelHandle err;
    std::string errText;
    std::thread errReader;
    std::string pending;  // read from out, not yet handed out as lines
    bool outEnded = false;
};

ChildProcess::ChildProcess(const std::string& exe, const std::vector<std::string>& args,
                           Output output)
    : impl_(new Impl) {
    std::wstring commandLine = QuoteArgument(Widen(exe));
    for (const std::string& a : args) commandLine += L" " + QuoteArgument(Widen(a));
    // These write ends live until the constructor returns. Kept open longer in this process, they
    // would stop the reads from ever seeing the end of the output.
    KernelHandle outWrite;
    KernelHandle errWrite;
    MakePipe(impl_->out, outWrite, output == Output::Lockstep ? 1 : 0);
    MakePipe(impl_->err, errWrite);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = outWrite.get();
    si.hStdError = errWrite.get();
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                          nullptr, nullptr, &si, &pi)) {
        // A constructor that throws gets no destructor call, so impl_ has to be freed here.
        delete impl_;
        throw std::runtime_error("cannot start " + exe);
    }
    impl_->process.reset(pi.hProcess);
    ::CloseHandle(pi.hThread);
    // The thread writes errText without a lock, so nothing may read it before the join in Finish.
    impl_->errReader = std::thread([impl = impl_] { impl->errText = ReadAll(impl->err.get()); });
}

ChildProcess::~ChildProcess() {
    // Joinable means Finish has not run yet. Destroying a joinable std::thread would end the test
    // program; the price is that this waits until the child exits.
    if (impl_->errReader.joinable()) {
        Finish();
    }
    delete impl_;
}

bool ChildProcess::ReadLine(std::string& line) {
    for (;;) {
        const size_t end = impl_->pending.find('\n');
        if (end != std::string::npos) {
            line = impl_->pending.substr(0, end);
            impl_->pending.erase(0, end + 1);
            return true;
        }
        if (impl_->outEnded) {
            if (impl_->pending.empty())
                return false;
            // The output ended without a line break: "a\nb" still gives "a", then "b", then false.
            line = std::move(impl_->pending);
            impl_->pending.clear();
            return true;
        }
        char buffer[4096];
        DWORD got = 0;
        if (::ReadFile(impl_->out.get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
            impl_->pending.append(buffer, got);
        else
            impl_->outEnded = true;
    }
}

// Output is read to its end before the wait, since a child blocked on a full pipe would never
// exit. Lines already taken by ReadLine are not in the result; a second call gives an empty out
// but the same err and exit code.
ProcessResult ChildProcess::Finish() {
    ProcessResult result;
    if (!impl_->outEnded)
        impl_->pending += ReadAll(impl_->out.get());
    impl_->outEnded = true;
    result.out = std::move(impl_->pending);
    impl_->pending.clear();
    ::WaitForSingleObject(impl_->process.get(), INFINITE);
    if (impl_->errReader.joinable())
        impl_->errReader.join();
    result.err = impl_->errText;
    DWORD code = 0;
    ::GetExitCodeProcess(impl_->process.get(), &code);
    result.exitCode = int(code);
    return result;
}

// Leaves the pipes and the reader thread to Finish, which then reports exit code 9 if the program
// was still running.
void ChildProcess::Kill() {
    ::TerminateProcess(impl_->process.get(), 9);
    ::WaitForSingleObject(impl_->process.get(), INFINITE);
}

ProcessResult RunProgram(const std::string& exe, const std::vector<std::string>& args) {
    ChildProcess child(exe, args);
    return child.Finish();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": an empty line counts, the end after the last line adds
    // none. A carriage return stays in its line.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Locker::Locker(const std::string& path, const std::string& mode) {
    static int counter = 0;
    const std::wstring name = L"QuenlarTestRelease-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(++counter);
    // Manual reset and not set. It must exist before the helper starts and opens it by the same
    // name.
    release_.reset(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    child_ = std::make_unique<ChildProcess>(OwnFolder() + "\\test_locker.exe",
                                            std::vector<std::string>{path, mode, Narrow(name)});
    std::string line;
    // Blocks until the helper reports or exits; an exit without "held" ends the output and leaves
    // held_ false.
    held_ = child_->ReadLine(line) && line == "held";
}

Locker::~Locker() {
    Release();
}

// The event comes first, or Finish would wait out the helper's own time limit. Once Finish returns
// the helper is gone and its file handles are closed. Later calls do nothing.
void Locker::Release() {
    if (!child_)
        return;
    ::SetEvent(release_.get());
    child_->Finish();
    child_.reset();
}

uint64_t FileId(const std::string& path) {
    const FileHandle file(::CreateFileW(Widen(path).c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !::GetFileInformationByHandle(file.get(), &info))
        return 0;
    // The high half fills the upper 32 bits: high 1 and low 5 give 4294967301.
    return uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
}
