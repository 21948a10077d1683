#pragma once
// The real system services: files, folders, the registry and the clock through the wide Win32
// functions. Paths arrive as UTF-8 and become SystemPath's at each call, so that no length
// limit applies.

#include "SystemServices.h"

class Win32System final : public SystemServices {
  public:
    Win32System();
    ~Win32System() override;
    Win32System(const Win32System&) = delete;
    Win32System& operator=(const Win32System&) = delete;

    std::unique_ptr<SysFile> OpenForReading(const std::string& path, OthersMay others) override;
    std::unique_ptr<SysFile> OpenExistingForWriting(const std::string& path) override;
    std::unique_ptr<SysFile> CreateExclusive(const std::string& path) override;
    // In the Windows folder's Temp, on a local disk.
    std::unique_ptr<SysFile> CreatePrivateFile() override;
    // Held with every sharing, so that others may still rename or delete the folder; what
    // the handle reaches stays the same.
    std::unique_ptr<SysFolder> OpenFolder(const std::string& path) override;
    std::unique_ptr<SysFolder> OpenFolderIn(SysFolder& parent, const std::string& name) override;
    bool CreateFolderIn(SysFolder& parent, const std::string& name) override;
    // With delete access: it resets its attributes, moves and deletes itself through
    // SetFileInformationByHandle, the move naming the target through the folder's handle.
    // Guarded, it has WRITE_DAC too, to take its folder's access once in place.
    std::unique_ptr<SysStagedFile> CreateStaged(SysFolder& folder, const std::string& name,
                                                StagedAccess access) override;
    std::unique_ptr<SysFile> OpenExistingForWriting(SysFolder& folder,
                                                    const std::string& name) override;
    AppendFile OpenForAppending(SysFolder& folder, const std::string& name) override;

    bool DeleteFile(const std::string& path) override;
    bool DeleteHiddenIn(SysFolder& folder, const std::string& name) override;
    bool SetNormalAttributes(const std::string& path) override;
    bool SetNormalAttributes(SysFolder& folder, const std::string& name) override;
    bool IsFolder(const std::string& path) override;
    std::optional<FoundEntry> FindFirst(const std::string& path) override;
    bool CreateFolder(const std::string& path) override;

    unsigned SetErrorMode(unsigned mode) override;
    // Empty when the folder does not fit the 255-character buffer: a cut path would name the
    // wrong folder.
    std::string WindowsFolder() override;
    std::string CurrentFolder(const std::string& drive) override;
    std::string SystemFolder() override;

    // Opened with KEY_READ in the 32-bit view only: the 64-bit build must see what the shipping
    // 32-bit program sees, and nothing here ever writes.
    RegText ReadRegText(RegRoot root, const std::string& key, const std::string& name) override;
    std::optional<std::vector<std::string>> ListSubkeys(RegRoot root,
                                                        const std::string& key) override;

    void Sleep(unsigned milliseconds) override;

  private:
    // Keys opened for reading, kept between reads: the run asks for the same value once per
    // entry, and opening a key in the 32-bit view costs a round of calls per path level.
    // Every read still fetches the value afresh.
    struct KeyCache;
    std::unique_ptr<KeyCache> keys_;
};
