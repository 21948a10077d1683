// Holds a file open with chosen sharing so that the tests can meet locked targets:
//   locker PATH rw|none EVENT
//   rw    others may read and write but not delete: the file can be opened, not deleted
//   none  others may do nothing: the file can be neither opened nor deleted
// Prints "held" once the file is open, then keeps it until the named event is set (or
// 60 seconds pass, so that a failed test leaves nothing behind).

#include <windows.h>

#include <cwchar>

#include "Handles.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 4)
        return 2;
    DWORD share = 0;
    if (std::wcscmp(argv[2], L"rw") == 0) {
        share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    } else if (std::wcscmp(argv[2], L"none") != 0) {
        return 2;
    }
    const KernelHandle release(::CreateEventW(nullptr, TRUE, FALSE, argv[3]));
    if (!release)
        return 3;
    const FileHandle file(
        ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file)
        return 4;
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    ::WaitForSingleObject(release.get(), 60000);
    return 0;
}
