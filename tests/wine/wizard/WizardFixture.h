#pragma once
// The wizard window in the test's own process, on the in-memory system, with the dialogs
// answered from a script and the close request recorded instead of ending the process.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MemorySystem.h"
#include "ScriptedDialogs.h"
#include "WideText.h"
#include "main.h"

// A file that runs a hook after each read: the run reads the archive one piece at a time.
class ReadHookedFile : public SysFile {
  public:
    ReadHookedFile(std::unique_ptr<SysFile> inner, std::function<void()> onRead)
        : inner_(std::move(inner)), onRead_(std::move(onRead)) {}
    int64_t Read(void* buffer, int64_t size) override {
        const int64_t read = inner_->Read(buffer, size);
        onRead_();
        return read;
    }
    int64_t Write(const void* buffer, int64_t size) override { return inner_->Write(buffer, size); }
    bool Seek(int64_t position) override { return inner_->Seek(position); }
    int64_t Size() override { return inner_->Size(); }
    bool Truncate() override { return inner_->Truncate(); }
    int64_t LastWriteTime() override { return inner_->LastWriteTime(); }
    bool Flush() override { return inner_->Flush(); }
    bool Close() override { return inner_->Close(); }

  private:
    std::unique_ptr<SysFile> inner_;
    std::function<void()> onRead_;
};

// Forwards to the in-memory system; runs a hook when a target file is created, which is
// how a test steps in between two archive entries, and one after each read of a file opened
// for reading, which steps in between two pieces of an entry.
class HookedSystem : public SystemServices {
  public:
    explicit HookedSystem(MemorySystem& inner) : inner_(inner) {}
    std::function<void(const std::string& path)> onCreate;
    std::function<void(const std::string& path)> onOpenForReading;
    std::function<void()> onRead;

    std::unique_ptr<SysFile> OpenForReading(const std::string& p, OthersMay others) override {
        if (onOpenForReading)
            onOpenForReading(p);
        auto file = inner_.OpenForReading(p, others);
        if (file && onRead)
            return std::make_unique<ReadHookedFile>(std::move(file), [this] { onRead(); });
        return file;
    }
    std::unique_ptr<SysFile> OpenExistingForWriting(const std::string& p) override {
        return inner_.OpenExistingForWriting(p);
    }
    std::unique_ptr<SysFile> CreateExclusive(const std::string& p) override {
        auto file = inner_.CreateExclusive(p);
        if (onCreate)
            onCreate(p);
        return file;
    }
    std::unique_ptr<SysFile> CreatePrivateFile() override { return inner_.CreatePrivateFile(); }
    std::unique_ptr<SysFolder> OpenFolder(const std::string& p) override {
        return inner_.OpenFolder(p);
    }
    std::unique_ptr<SysFolder> OpenFolderIn(SysFolder& parent, const std::string& name) override {
        return inner_.OpenFolderIn(parent, name);
    }
    bool CreateFolderIn(SysFolder& parent, const std::string& name) override {
        return inner_.CreateFolderIn(parent, name);
    }
    // Targets are written through a hidden file beside them: its creation is the target's.
    std::unique_ptr<SysStagedFile> CreateStaged(SysFolder& folder, const std::string& name,
                                                StagedAccess access) override {
        auto file = inner_.CreateStaged(folder, name, access);
        if (onCreate)
            onCreate(folder.Path() + "\\" + name);
        return file;
    }
    std::unique_ptr<SysFile> OpenExistingForWriting(SysFolder& folder,
                                                    const std::string& name) override {
        return inner_.OpenExistingForWriting(folder, name);
    }
    AppendFile OpenForAppending(SysFolder& folder, const std::string& name) override {
        return inner_.OpenForAppending(folder, name);
    }
    bool DeleteFile(const std::string& p) override { return inner_.DeleteFile(p); }
    bool DeleteHiddenIn(SysFolder& f, const std::string& n) override {
        return inner_.DeleteHiddenIn(f, n);
    }
    bool SetNormalAttributes(const std::string& p) override {
        return inner_.SetNormalAttributes(p);
    }
    bool SetNormalAttributes(SysFolder& folder, const std::string& name) override {
        return inner_.SetNormalAttributes(folder, name);
    }
    bool IsFolder(const std::string& p) override { return inner_.IsFolder(p); }
    std::optional<FoundEntry> FindFirst(const std::string& p) override {
        return inner_.FindFirst(p);
    }
    bool CreateFolder(const std::string& p) override { return inner_.CreateFolder(p); }
    unsigned SetErrorMode(unsigned mode) override { return inner_.SetErrorMode(mode); }
    std::string WindowsFolder() override { return inner_.WindowsFolder(); }
    std::string CurrentFolder(const std::string& drive) override {
        return inner_.CurrentFolder(drive);
    }
    std::string SystemFolder() override { return inner_.SystemFolder(); }
    RegText ReadRegText(RegRoot root, const std::string& key, const std::string& name) override {
        return inner_.ReadRegText(root, key, name);
    }
    std::optional<std::vector<std::string>> ListSubkeys(RegRoot root,
                                                        const std::string& key) override {
        return inner_.ListSubkeys(root, key);
    }
    void Sleep(unsigned ms) override { inner_.Sleep(ms); }

  private:
    MemorySystem& inner_;
};

class WizardTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window (running the creation step) for a program at `exePath`.
    void Create(const std::string& exePath = "C:\\Updates\\Setup.exe", int dpi = 96);
    // Creates and shows it, as the program block does.
    void Start();
    // Lets every pending message run; a quit request is counted, as the main loop would end.
    void Pump();
    // Sends a key as the user's keyboard would, to the window that has the focus, and lets
    // it run through the window's filter.
    void Key(UINT vk, bool shift = false, bool alt = false);
    HWND Focus() const { return ::GetFocus(); }
    HWND Hwnd(Ctl control);
    std::string Text(HWND window);

    MemorySystem memory;
    HookedSystem sys{memory};
    ScriptedDialogs dialogs;
    std::unique_ptr<TFormMain> form;
    int closeRequests = 0;
    std::vector<int> quits;  // exit codes of the quit requests the loop met
    std::vector<std::string> errorReports;
};
