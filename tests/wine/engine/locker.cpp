// Holds files open with chosen sharing so that the tests can meet locked targets:
//   locker PATH rw|none|write|scan EVENT
//   rw     others may read and write but not delete: the file can be opened, not deleted
//   none   others may do nothing: the file can be neither opened nor deleted
//   write  open for writing, others may read and write: a program writing the file
//   scan   PATH is a folder: every file in it is held as with rw for 200 ms, then let go for
//          100 ms, over and over, as a virus scanner or an indexer opens files for a moment
// Prints "held" once the file is open (for scan: once the first round holds), then keeps on
// until the named event is set (or 60 seconds pass, so that a failed test leaves nothing
// behind).

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "Handles.h"

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

void SayHeld() {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
}

// The files of the folder, opened as a scanner opens them; a staged file shares nothing and
// stays closed to it.
std::vector<FileHandle> HoldAll(const std::wstring& folder) {
    std::vector<FileHandle> held;
    WIN32_FIND_DATAW data;
    const FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!search)
        return held;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            continue;
        FileHandle file(::CreateFileW((folder + L"\\" + data.cFileName).c_str(), GENERIC_READ,
                                      kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr));
        if (file)
            held.push_back(std::move(file));
    } while (::FindNextFileW(search.get(), &data));
    return held;
}

int Scan(const std::wstring& folder, HANDLE release) {
    const ULONGLONG end = ::GetTickCount64() + 60000;
    bool said = false;
    while (::GetTickCount64() < end) {
        std::vector<FileHandle> held = HoldAll(folder);
        if (!said) {
            SayHeld();
            said = true;
        }
        if (::WaitForSingleObject(release, 200) == WAIT_OBJECT_0)
            return 0;
        held.clear();
        if (::WaitForSingleObject(release, 100) == WAIT_OBJECT_0)
            return 0;
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 2;
    const std::wstring mode = argv[2];
    DWORD access = GENERIC_READ;
    DWORD share = 0;
    if (mode == L"rw") {
        share = kShareReadWrite;
    } else if (mode == L"write") {
        access = GENERIC_WRITE;
        share = kShareReadWrite;
    } else if (mode != L"none" && mode != L"scan") {
        return 2;
    }
    const KernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, argv[3]));
    if (!release)
        return 3;
    if (mode == L"scan")
        return Scan(argv[1], release.get());
    const FileHandle file(
        ::CreateFileW(argv[1], access, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return 4;
    SayHeld();
    ::WaitForSingleObject(release.get(), 60000);
    return 0;
}
