#include "Win32System.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <algorithm>
#include <cwchar>
#include <optional>
#include <vector>

#include "FileLinks.h"
#include "Handles.h"
#include "SystemPath.h"
#include "WideText.h"

// windows.h renames DeleteFile to DeleteFileW; the interface keeps its own name.
#undef DeleteFile

namespace {

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces of this size.
constexpr int64_t kMaxPiece = int64_t{1} << 30;

// A file or folder `name` inside the folder behind `folder`, named through that handle so
// that no path is looked up again. Sets the last error on failure.
FileHandle OpenInFolder(HANDLE folder, const std::string& name, ACCESS_MASK access, ULONG share,
                        ULONG disposition, ULONG options, ULONG attributes = 0,
                        PSECURITY_DESCRIPTOR security = nullptr) {
    std::wstring wide = Widen(name);
    // A single name is at most 255 units; a longer one must not wrap into a short one.
    if (wide.empty() || wide.size() > 255) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FileHandle();
    }
    const auto bytes = USHORT(wide.size() * sizeof(wchar_t));
    UNICODE_STRING text{bytes, bytes, wide.data()};
    OBJECT_ATTRIBUTES attributesOfName;
    InitializeObjectAttributes(&attributesOfName, &text, OBJ_CASE_INSENSITIVE, folder, security);
    IO_STATUS_BLOCK status{};
    HANDLE h = nullptr;
    const NTSTATUS result =
        ::NtCreateFile(&h, access | SYNCHRONIZE, &attributesOfName, &status, nullptr, attributes,
                       share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (result < 0) {
        ::SetLastError(::RtlNtStatusToDosError(result));
        return FileHandle();
    }
    return FileHandle(h);
}

class Win32Folder final : public SysFolder {
  public:
    Win32Folder(FileHandle handle, std::string path, bool full)
        : handle_(std::move(handle)), path_(std::move(path)), full_(full) {}
    const std::string& Path() const override { return path_; }
    HANDLE get() const { return handle_.get(); }
    // Held with the access an update's folder needs. One held with the least (a drop folder
    // for logs) takes no file or folder of the update: it would miss its access list.
    bool full() const { return full_; }

  private:
    FileHandle handle_;
    std::string path_;
    bool full_;
};

// A staged file may be written by SYSTEM and the administrators alone until it is in place,
// so that the folder's users cannot change what was checked between the flush and the move;
// everybody may read it, so that a file whose permissions could not be reset still works.
constexpr wchar_t kStagedAccess[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)";

// The run's copy of a checked archive: nobody else reads or changes it.
constexpr wchar_t kPrivateAccess[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Gives the file what any new file of the folder inherits, computed from the folder's own
// handle.
bool TakeInheritedAccess(HANDLE file, HANDLE folder) {
    LocalMemory parent;
    if (::GetSecurityInfo(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                          nullptr, nullptr, &parent.p) != ERROR_SUCCESS)
        return false;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const KernelHandle tokenOwner(token);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    PSECURITY_DESCRIPTOR made = nullptr;
    if (!::CreatePrivateObjectSecurityEx(
            parent.p, nullptr, &made, nullptr, FALSE,
            SEF_DACL_AUTO_INHERIT | SEF_AVOID_OWNER_CHECK | SEF_AVOID_PRIVILEGE_CHECK, token,
            &mapping))
        return false;
    const bool set =
        ::SetKernelObjectSecurity(
            file, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION, made) != 0;
    ::DestroyPrivateObjectSecurity(&made);
    return set;
}

// Every open file; the staged file's calls fail on handles opened without delete access.
class Win32File final : public SysStagedFile {
  public:
    explicit Win32File(FileHandle handle, HANDLE borrowedFolder = nullptr, bool guarded = false)
        : handle_(std::move(handle)), borrowedFolder_(borrowedFolder), guarded_(guarded) {}

    int64_t Read(void* buffer, int64_t size) override {
        if (size < 0)
            return -1;
        auto* p = static_cast<char*>(buffer);
        int64_t done = 0;
        while (done < size) {
            DWORD got = 0;
            const auto piece = static_cast<DWORD>(std::min(size - done, kMaxPiece));
            if (!::ReadFile(handle_.get(), p + done, piece, &got, nullptr))
                return -1;
            if (got == 0)
                break;  // end of file
            done += got;
        }
        return done;
    }

    int64_t Write(const void* buffer, int64_t size) override {
        if (size < 0)
            return -1;
        const auto* p = static_cast<const char*>(buffer);
        int64_t done = 0;
        while (done < size) {
            DWORD put = 0;
            const auto piece = static_cast<DWORD>(std::min(size - done, kMaxPiece));
            if (!::WriteFile(handle_.get(), p + done, piece, &put, nullptr))
                return -1;
            if (put == 0)
                break;
            done += put;
        }
        return done;
    }

    bool Seek(int64_t position) override {
        if (position < 0)
            return false;
        LARGE_INTEGER to;
        to.QuadPart = position;
        return ::SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN) != 0;
    }

    int64_t Size() override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(handle_.get(), &size))
            return -1;
        return size.QuadPart;
    }

    bool Truncate() override {
        // A file written from its start to its end needs no cut; skipping it saves a call
        // per file.
        LARGE_INTEGER here{};
        LARGE_INTEGER size{};
        if (::SetFilePointerEx(handle_.get(), here, &here, FILE_CURRENT) &&
            ::GetFileSizeEx(handle_.get(), &size) && here.QuadPart == size.QuadPart)
            return true;
        return ::SetEndOfFile(handle_.get()) != 0;
    }

    int64_t LastWriteTime() override {
        FILETIME written;
        if (!::GetFileTime(handle_.get(), nullptr, nullptr, &written))
            return -1;
        return int64_t(uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime);
    }

    bool Flush() override { return ::FlushFileBuffers(handle_.get()) != 0; }

    bool Close() override {
        if (!handle_)
            return false;
        return ::CloseHandle(handle_.release()) != 0;
    }

    bool ResetAttributes() override {
        // Zero times stay as they are.
        FILE_BASIC_INFO info{};
        info.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        return ::SetFileInformationByHandle(handle_.get(), FileBasicInfo, &info, sizeof info) != 0;
    }

    Move MoveReplacing(const std::string& target) override {
        const std::wstring name = Widen(target);
        const size_t nameBytes = name.size() * sizeof(wchar_t);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = borrowedFolder_;
        info->FileNameLength = DWORD(nameBytes);
        std::copy(name.begin(), name.end(), info->FileName);
        // Straight to the kernel: kernelbase may make the name a full path of the current
        // folder first (Wine's does), which would take the folder's handle out of the move.
        IO_STATUS_BLOCK status{};
        const NTSTATUS result =
            ::NtSetInformationFile(handle_.get(), &status, info, ULONG(buffer.size()),
                                   static_cast<FILE_INFORMATION_CLASS>(FileRenameInformation));
        if (result < 0)
            return RefusalOf(::RtlNtStatusToDosError(result), target);
        return Move::Moved;
    }

    bool InheritFolderAccess() override {
        return guarded_ && TakeInheritedAccess(handle_.get(), borrowedFolder_);
    }

    bool Delete() override {
        // Its one member is spelt DeleteFileW by windows.h's macro.
        FILE_DISPOSITION_INFO info{TRUE};
        return ::SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &info,
                                            sizeof info) != 0;
    }

  private:
    // NTFS refuses to replace a file that anyone has open with "access denied", the same
    // answer as for a read-only file or a folder; the target's attributes tell them apart.
    Move RefusalOf(DWORD error, const std::string& name) const {
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return Move::TargetInUse;
        if (error == ERROR_ACCESS_DENIED) {
            const FileHandle target =
                OpenInFolder(borrowedFolder_, name, FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                             FILE_OPEN_REPARSE_POINT);
            BY_HANDLE_FILE_INFORMATION info;
            if (target && ::GetFileInformationByHandle(target.get(), &info) &&
                (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0)
                return Move::TargetInUse;
        }
        return Move::Refused;
    }

    FileHandle handle_;
    HANDLE borrowedFolder_;  // the folder it was created in, held by the run
    bool guarded_;           // created with WRITE_DAC and an access list of its own
};

// Attributes of a folder opened without following a reparse point; nullopt when they cannot
// be read.
std::optional<DWORD> AttributesOf(HANDLE h) {
    FILE_BASIC_INFO info;
    if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info))
        return std::nullopt;
    return info.FileAttributes;
}

std::unique_ptr<SysFolder> HeldFolder(FileHandle h, std::string path, bool full) {
    const auto attributes = h ? AttributesOf(h.get()) : std::nullopt;
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return nullptr;
    return std::make_unique<Win32Folder>(std::move(h), std::move(path), full);
}

// What a folder is held with: enough to name files in it and to read its access list.
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// A share's drop folder lets machines add files but not list them, and refuses that. Names
// inside a handle ask no right of it, and the attributes that tell a junction come with the
// right to list the parent: held with them alone, files can still be made in it.
constexpr ACCESS_MASK kLeastFolderAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `open` with the folder's access, or with the least when the folder refuses that.
// `full` tells which.
template <typename OpenWith>
FileHandle OpenFolderWith(OpenWith open, bool& full) {
    FileHandle h = open(kFolderAccess);
    full = bool(h);
    if (!h && ::GetLastError() == ERROR_ACCESS_DENIED)
        h = open(kLeastFolderAccess);
    return h;
}

std::unique_ptr<Win32File> Open(const std::string& path, DWORD access, DWORD share,
                                DWORD disposition, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    FileHandle h(::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition,
                               attributes, nullptr));
    if (!h)
        return nullptr;
    return std::make_unique<Win32File>(std::move(h));
}

// Both folder queries share one rule: the count they report is the characters written, or
// the size they would need when the buffer is too small.
template <typename Query>
std::string FolderFromQuery(Query query) {
    constexpr UINT kBufferChars = 255;
    wchar_t buffer[kBufferChars];
    const UINT n = query(buffer, kBufferChars);
    if (n == 0 || n >= kBufferChars)
        return {};
    return Narrow(std::wstring_view(buffer, n));
}

HKEY RootKey(RegRoot root) {
    return root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

RegKey OpenKeyForReading(RegRoot root, const std::string& key) {
    HKEY h = nullptr;
    if (::RegOpenKeyExW(RootKey(root), Widen(key).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &h) !=
        ERROR_SUCCESS)
        return RegKey();
    return RegKey(h);
}

// One read of a text value into `data`; the status of the last RegQueryValueExW.
LSTATUS QueryText(HKEY key, const std::wstring& name, DWORD& type, std::wstring& data) {
    // Most values fit at once; a longer one (or one that grew meanwhile) is asked again.
    data.assign(260, L'\0');
    for (;;) {
        DWORD bytes = DWORD(data.size() * sizeof(wchar_t));
        const LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                                  reinterpret_cast<BYTE*>(data.data()), &bytes);
        if (status == ERROR_MORE_DATA) {
            data.assign(bytes / sizeof(wchar_t) + 1, L'\0');
            continue;
        }
        if (status == ERROR_SUCCESS)
            data.resize(bytes / sizeof(wchar_t));
        return status;
    }
}

}  // namespace

std::unique_ptr<SysFile> Win32System::OpenForReading(const std::string& path, OthersMay others) {
    const DWORD share =
        others == OthersMay::OnlyRead ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    return Open(path, GENERIC_READ, share, OPEN_EXISTING);
}

std::unique_ptr<SysFile> Win32System::OpenExistingForWriting(const std::string& path) {
    // Users who may write the folder can make the name a hard link or a reparse point to a
    // file they may not write; the elevated run must not write it for them.
    FileHandle h(::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h || LinksOf(h.get()) != FileLinks::OneName)
        return nullptr;
    return std::make_unique<Win32File>(std::move(h));
}

std::unique_ptr<SysFile> Win32System::CreateExclusive(const std::string& path) {
    return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

std::unique_ptr<SysFile> Win32System::CreatePrivateFile() {
    // The Windows folder's Temp, never TMP or TEMP: those come from the user's environment,
    // which any program of the user may point at a share, where the copy's access list and
    // sharing are only the server's word.
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT got = ::GetWindowsDirectoryW(windows, MAX_PATH + 1);
    if (got == 0 || got > MAX_PATH)
        return nullptr;
    std::wstring folder(windows, got);
    if (folder.back() != L'\\')
        folder += L'\\';
    folder += L"Temp\\";
    const std::wstring root = folder.substr(0, 3);
    if (root.size() != 3 || root[1] != L':' || ::GetDriveTypeW(root.c_str()) == DRIVE_REMOTE)
        return nullptr;
    LocalMemory security;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1,
                                                                &security.p, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.p, FALSE};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    // A name someone made first (even a link) only makes the next try: CREATE_NEW opens
    // nothing that exists.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        wchar_t name[40];
        std::swprintf(name, 40, L"~qu%08lx%08lx%02x.tmp", ::GetCurrentProcessId(),
                      static_cast<unsigned long>(now.LowPart), attempt);
        const std::wstring path = folder + name;
        FileHandle h(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                                   &attributes, CREATE_NEW,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
                                   nullptr));
        if (h)
            return std::make_unique<Win32File>(std::move(h));
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    return nullptr;
}

std::unique_ptr<SysFolder> Win32System::OpenFolder(const std::string& path) {
    // "C:" alone names the current folder of the drive, not its root.
    const std::string folder = !path.empty() && path.back() == ':' ? path + "\\" : path;
    bool full = false;
    FileHandle h = OpenFolderWith(
        [&](ACCESS_MASK access) {
            return FileHandle(
                ::CreateFileW(SystemPath(folder).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        },
        full);
    return HeldFolder(std::move(h), path, full);
}

std::unique_ptr<SysFolder> Win32System::OpenFolderIn(SysFolder& parent, const std::string& name) {
    bool full = false;
    FileHandle h = OpenFolderWith(
        [&](ACCESS_MASK access) {
            return OpenInFolder(
                static_cast<Win32Folder&>(parent).get(), name, access, kShareAll, FILE_OPEN,
                FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
        },
        full);
    return HeldFolder(std::move(h), parent.Path() + "\\" + name, full);
}

bool Win32System::CreateFolderIn(SysFolder& parent, const std::string& name) {
    if (!static_cast<Win32Folder&>(parent).full())
        return false;
    // Inherits the parent's access as CreateDirectory would give it.
    return bool(OpenInFolder(static_cast<Win32Folder&>(parent).get(), name,
                             FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, FILE_CREATE,
                             FILE_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL));
}

std::unique_ptr<SysStagedFile> Win32System::CreateStaged(SysFolder& folder, const std::string& name,
                                                         StagedAccess access) {
    const HANDLE dir = static_cast<Win32Folder&>(folder).get();
    const bool guarded = access == StagedAccess::Guarded;
    if (!static_cast<Win32Folder&>(folder).full())
        return nullptr;
    LocalMemory security;
    if (guarded && !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                       kStagedAccess, SDDL_REVISION_1, &security.p, nullptr))
        return nullptr;
    FileHandle h =
        OpenInFolder(dir, name, GENERIC_READ | GENERIC_WRITE | DELETE | (guarded ? WRITE_DAC : 0),
                     0, FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_HIDDEN, security.p);
    if (!h)
        return nullptr;
    return std::make_unique<Win32File>(std::move(h), dir, guarded);
}

std::unique_ptr<SysFile> Win32System::OpenExistingForWriting(SysFolder& folder,
                                                             const std::string& name) {
    if (!static_cast<Win32Folder&>(folder).full())
        return nullptr;
    FileHandle h =
        OpenInFolder(static_cast<Win32Folder&>(folder).get(), name,
                     GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    if (!h || LinksOf(h.get()) != FileLinks::OneName)
        return nullptr;
    return std::make_unique<Win32File>(std::move(h));
}

AppendFile Win32System::OpenForAppending(SysFolder& folder, const std::string& name) {
    const auto open = [&](ACCESS_MASK access) {
        return OpenInFolder(static_cast<Win32Folder&>(folder).get(), name, access, kShareAll,
                            FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                            FILE_ATTRIBUTE_NORMAL);
    };
    AppendFile result;
    FileHandle h = open(FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
    // A shared log folder that lets machines add files but not read them refuses the right to
    // read attributes. The hard-link count needs no right, so only a name that is a link goes
    // untold there, and it is opened as itself: what is written stays in it.
    if (!h && ::GetLastError() == ERROR_ACCESS_DENIED)
        h = open(FILE_APPEND_DATA);
    switch (h ? LinksOf(h.get()) : FileLinks::Unknown) {
        case FileLinks::OneName:
            result.status = AppendFile::Opened;
            result.file = std::make_unique<Win32File>(std::move(h));
            break;
        case FileLinks::HardLinked:
            result.status = AppendFile::HardLinked;
            break;
        case FileLinks::ReparsePoint:
            result.status = AppendFile::ReparsePoint;
            break;
        case FileLinks::Unknown:
            result.error = ::GetLastError();
            break;
    }
    return result;
}

bool Win32System::DeleteFile(const std::string& path) {
    return ::DeleteFileW(SystemPath(path).c_str()) != 0;
}

bool Win32System::DeleteHiddenIn(SysFolder& folder, const std::string& name) {
    const FileHandle h =
        OpenInFolder(static_cast<Win32Folder&>(folder).get(), name, DELETE | FILE_READ_ATTRIBUTES,
                     kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    const auto attributes = h ? AttributesOf(h.get()) : std::nullopt;
    if (!attributes || (*attributes & FILE_ATTRIBUTE_HIDDEN) == 0)
        return false;
    FILE_DISPOSITION_INFO info{TRUE};
    return ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &info, sizeof info) != 0;
}

bool Win32System::SetNormalAttributes(const std::string& path) {
    return ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool Win32System::SetNormalAttributes(SysFolder& folder, const std::string& name) {
    const FileHandle h = OpenInFolder(static_cast<Win32Folder&>(folder).get(), name,
                                      FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, kShareAll,
                                      FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT);
    // Attributes belong to the file, not the name: through a hard link they would change a
    // file outside the folder.
    if (!h || LinksOf(h.get()) != FileLinks::OneName)
        return false;
    // Zero times stay as they are.
    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(h.get(), FileBasicInfo, &info, sizeof info) != 0;
}

bool Win32System::IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<FoundEntry> Win32System::FindFirst(const std::string& path) {
    WIN32_FIND_DATAW data;
    FindHandle search(::FindFirstFileW(SystemPath(path).c_str(), &data));
    if (!search)
        return std::nullopt;
    FoundEntry found;
    found.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    found.isHidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    found.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return found;
}

bool Win32System::CreateFolder(const std::string& path) {
    return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
}

unsigned Win32System::SetErrorMode(unsigned mode) {
    return ::SetErrorMode(mode);
}

std::string Win32System::WindowsFolder() {
    return FolderFromQuery([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); });
}

std::string Win32System::CurrentFolder(const std::string& drive) {
    // "D:" alone names that drive's current folder, ".\" the current one; each with its
    // closing separator, so that the folder's own last name is not cleaned as a last name.
    const std::wstring asked = drive.empty() ? L".\\" : Widen(drive);
    const std::wstring full = ::FullPath(asked);
    return full == asked ? std::string() : Narrow(full);
}

std::string Win32System::SystemFolder() {
    return FolderFromQuery([](wchar_t* b, UINT n) { return ::GetSystemDirectoryW(b, n); });
}

struct Win32System::KeyCache {
    struct Slot {
        RegRoot root;
        std::string key;
        RegKey handle;
    };
    static constexpr size_t kSlots = 4;
    std::vector<Slot> slots;  // most recently used last

    HKEY Get(RegRoot root, const std::string& key) {
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].root == root && slots[i].key == key) {
                std::rotate(slots.begin() + i, slots.begin() + i + 1, slots.end());
                return slots.back().handle.get();
            }
        }
        RegKey opened = OpenKeyForReading(root, key);
        if (!opened)
            return nullptr;  // a key created later must be found then
        if (slots.size() == kSlots)
            slots.erase(slots.begin());
        slots.push_back(Slot{root, key, std::move(opened)});
        return slots.back().handle.get();
    }

    void Forget(RegRoot root, const std::string& key) {
        std::erase_if(slots, [&](const Slot& s) { return s.root == root && s.key == key; });
    }
};

Win32System::Win32System() : keys_(std::make_unique<KeyCache>()) {}
Win32System::~Win32System() = default;

RegText Win32System::ReadRegText(RegRoot root, const std::string& key, const std::string& name) {
    RegText result;
    const std::wstring valueName = Widen(name);
    DWORD type = 0;
    std::wstring data;
    LSTATUS status = ERROR_FILE_NOT_FOUND;
    // A kept key that was deleted meanwhile answers with an error: open it afresh once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HKEY k = keys_->Get(root, key);
        if (!k)
            return result;
        status = QueryText(k, valueName, type, data);
        if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
            break;
        keys_->Forget(root, key);
    }
    if (status != ERROR_SUCCESS) {
        result.status = RegText::ValueMissing;
        return result;
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        result.status = RegText::WrongType;
        return result;
    }
    // Stored texts usually end with a zero character, but nothing forces them to.
    const size_t end = data.find(L'\0');
    if (end != std::wstring::npos)
        data.resize(end);
    result.status = RegText::Ok;
    result.value = Narrow(data);
    return result;
}

std::optional<std::vector<std::string>> Win32System::ListSubkeys(RegRoot root,
                                                                 const std::string& key) {
    const RegKey k = OpenKeyForReading(root, key);
    if (!k)
        return std::nullopt;
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];  // key names are at most 255 characters
        DWORD length = 256;
        const LSTATUS status =
            ::RegEnumKeyExW(k.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            break;
        names.push_back(Narrow(std::wstring_view(name, length)));
    }
    return names;
}

void Win32System::Sleep(unsigned milliseconds) {
    ::Sleep(milliseconds);
}
