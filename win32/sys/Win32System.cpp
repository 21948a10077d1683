#include "Win32System.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "Handles.h"
#include "SystemPath.h"
#include "WideText.h"

// windows.h renames DeleteFile to DeleteFileW; the interface keeps its own name.
#undef DeleteFile

namespace {

// ReadFile and WriteFile take 32-bit counts; larger requests go in pieces of this size.
constexpr int64_t kMaxPiece = int64_t{1} << 30;

// Every open file; the staged file's calls fail on handles opened without delete access.
class Win32File final : public SysStagedFile {
  public:
    explicit Win32File(FileHandle handle) : handle_(std::move(handle)) {}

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
        const std::wstring name = KernelPath(target);
        const size_t nameBytes = name.size() * sizeof(wchar_t);
        std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->ReplaceIfExists = TRUE;
        info->RootDirectory = nullptr;
        info->FileNameLength = DWORD(nameBytes);
        std::copy(name.begin(), name.end(), info->FileName);
        if (::SetFileInformationByHandle(handle_.get(), FileRenameInfo, info, DWORD(buffer.size())))
            return Move::Moved;
        return RefusalOf(::GetLastError(), target);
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
    static Move RefusalOf(DWORD error, const std::string& target) {
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return Move::TargetInUse;
        if (error == ERROR_ACCESS_DENIED) {
            const DWORD attributes = ::GetFileAttributesW(SystemPath(target).c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0)
                return Move::TargetInUse;
        }
        return Move::Refused;
    }

    FileHandle handle_;
};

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
    return Open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
}

std::unique_ptr<SysFile> Win32System::CreateExclusive(const std::string& path) {
    return Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
}

std::unique_ptr<SysStagedFile> Win32System::CreateStaged(const std::string& path) {
    return Open(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN);
}

bool Win32System::DeleteFile(const std::string& path) {
    return ::DeleteFileW(SystemPath(path).c_str()) != 0;
}

bool Win32System::SetNormalAttributes(const std::string& path) {
    return ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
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
