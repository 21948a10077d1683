#include "FolderDialog.h"

#include <shlobj.h>

#include "MessageBoxes.h"
#include "ModalScope.h"
#include "WideText.h"

namespace {

// Keeps the system's critical-error prompts (no disk in drive...) off while it lives.
class QuietErrorMode {
  public:
    QuietErrorMode() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~QuietErrorMode() { SetErrorMode(previous_); }
    QuietErrorMode(const QuietErrorMode&) = delete;
    QuietErrorMode& operator=(const QuietErrorMode&) = delete;

  private:
    UINT previous_;
};

// Memory that the shell allocator handed out (item identifiers, the name buffer).
class ShellMemory {
  public:
    ShellMemory(IMalloc* allocator, void* block) : allocator_(allocator), block_(block) {}
    ~ShellMemory() {
        if (block_)
            allocator_->Free(block_);
    }
    ShellMemory(const ShellMemory&) = delete;
    ShellMemory& operator=(const ShellMemory&) = delete;
    void* get() const { return block_; }

  private:
    IMalloc* allocator_;
    void* block_;
};

class AllocatorRef {
  public:
    AllocatorRef() {
        if (FAILED(SHGetMalloc(&allocator_)))
            allocator_ = nullptr;
    }
    ~AllocatorRef() {
        if (allocator_)
            allocator_->Release();
    }
    AllocatorRef(const AllocatorRef&) = delete;
    AllocatorRef& operator=(const AllocatorRef&) = delete;
    IMalloc* get() const { return allocator_; }

  private:
    IMalloc* allocator_ = nullptr;
};

bool IsExistingFolder(const std::wstring& path) {
    if (path.empty())
        return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int CALLBACK OnBrowserEvent(HWND browser, UINT event, LPARAM, LPARAM startFolder) {
    const auto* start = reinterpret_cast<const std::wstring*>(startFolder);
    if (event == BFFM_INITIALIZED && !start->empty())
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start->c_str()));
    return 0;
}

}  // namespace

bool SelectFolder(const std::string& captionLine, const std::string& root, std::string& folder,
                  HWND appWindow) {
    // Existence tests and the browser itself may touch drives without a disk.
    QuietErrorMode quiet;
    std::wstring start = Widen(folder);
    if (!IsExistingFolder(start)) {
        start.clear();
        folder.clear();
    }

    AllocatorRef allocator;
    if (!allocator.get())
        return false;
    ShellMemory name(allocator.get(), allocator.get()->Alloc(MAX_PATH * sizeof(wchar_t)));
    if (!name.get())
        return false;

    PIDLIST_ABSOLUTE rootItem = nullptr;
    if (!root.empty() &&
        FAILED(SHParseDisplayName(Widen(root).c_str(), nullptr, &rootItem, 0, nullptr)))
        rootItem = nullptr;  // an unknown root leaves the whole namespace
    ShellMemory rootMemory(allocator.get(), rootItem);

    const std::wstring title = Widen(captionLine);
    BROWSEINFOW info{};
    info.hwndOwner = appWindow ? appWindow : ActiveOwner();
    info.pidlRoot = rootItem;
    info.pszDisplayName = static_cast<wchar_t*>(name.get());
    info.lpszTitle = title.c_str();
    info.ulFlags = kFolderBrowserFlags;
    info.lpfn = OnBrowserEvent;
    info.lParam = reinterpret_cast<LPARAM>(&start);

    PIDLIST_ABSOLUTE chosen;
    {
        // The browser is a modal dialog of its owner. Had the owner been disabled here, the
        // browser would leave it so until after it went, and the system would activate another
        // program's window in its place.
        ModalScope modal(info.hwndOwner);
        chosen = SHBrowseForFolderW(&info);
    }
    if (!chosen)
        return false;
    ShellMemory chosenMemory(allocator.get(), chosen);
    auto* path = static_cast<wchar_t*>(name.get());
    if (!SHGetPathFromIDListW(chosen, path))
        return false;
    folder = Narrow(path);
    return true;
}
