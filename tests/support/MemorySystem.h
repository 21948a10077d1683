#pragma once
// SystemServices in memory, with Windows path rules (case-insensitive names, backslashes,
// drive roots such as "C:") and faults to inject. One test at a time, one thread at a time,
// except that a file's Flush may come from another thread (the run flushes one file while it
// writes the next): what Flush shares with other calls, the log and the faults, is locked.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SystemServices.h"

class MemorySystem : public SystemServices {
  public:
    // File attributes as Windows numbers them.
    static constexpr uint32_t kReadOnly = 0x1;
    static constexpr uint32_t kHidden = 0x2;
    static constexpr uint32_t kSystem = 0x4;

    // Drive C: exists, the current folder is "C:\", Windows lives in "C:\WINDOWS".
    MemorySystem();
    ~MemorySystem() override;

    // ---- Setting the scene --------------------------------------------------------------
    void AddDrive(const std::string& drive);  // "D:"
    // Creates the folder and its missing parents (the drive must exist).
    void AddFolder(const std::string& path);
    // Creates or replaces a file, with its missing parent folders.
    void AddFile(const std::string& path, const std::string& content, uint32_t attributes = 0);
    void SetCurrentFolder(const std::string& path) { currentFolder_ = path; }

    // What WindowsFolder/SystemFolder answer, as the system would (empty = the query fails).
    std::string windowsFolder = "C:\\WINDOWS";
    std::string systemFolder = "C:\\WINDOWS\\system32";

    void SetRegText(RegRoot root, const std::string& key, const std::string& name,
                    const std::string& value);
    // A value of another type than text (a number, say).
    void SetRegOtherType(RegRoot root, const std::string& key, const std::string& name);
    void AddRegKey(RegRoot root, const std::string& key);

    // ---- Faults --------------------------------------------------------------------------
    // Someone holds the file without delete sharing: it cannot be deleted or replaced, but it
    // can be opened.
    void HoldUndeletable(const std::string& path);
    // Someone opens the file for a moment, as a virus scanner does: the next `moves` moves onto
    // it are refused as in use, then it is free again.
    void HoldForAMoment(const std::string& path, int moves);
    // Another program has the file open for writing, for ever.
    void HoldOpenForWriting(const std::string& path);
    // Another program writes new content over the file, whoever has it open (a file server
    // copying over it does that); its last write time changes.
    void Rewrite(const std::string& path, const std::string& content);
    // Someone holds the file with no sharing: it can be neither deleted nor opened. After
    // `failedOpens` refused opening attempts it is released (negative: never).
    void HoldLocked(const std::string& path, int failedOpens = -1);
    // The file cannot be opened at all (for reading too).
    void MakeUnopenable(const std::string& path);
    // Reads deliver the bytes before `position`; a read starting there fails (-1).
    void FailReadsFrom(const std::string& path, int64_t position);
    // Reads deliver the bytes before `position`, then nothing, although Size() tells the full
    // length (a file cut by someone else meanwhile).
    void EndReadsAt(const std::string& path, int64_t position);
    // Storage that does not keep what it served: once `delivered` bytes in all were read from
    // the file, reads hand over `other` (as long as the content) in its place, while its size
    // and last write time stay as they were.
    void ServeOtherBytesAfter(const std::string& path, const std::string& other, int64_t delivered);
    // Storage that fails for a moment after a first pass went well: once `delivered` more bytes
    // were read from the file from now on, every later read fails (-1).
    void FailReadsAfter(const std::string& path, int64_t delivered);
    // The same for every file the run makes for itself from now on (CreatePrivateFile).
    void FailPrivateReadsAfter(int64_t delivered) { privateFailAfter_ = delivered; }
    // Each read hands over at most `bytes` (a network file, say); the data is all there.
    void DeliverInPieces(const std::string& path, int64_t bytes);
    // The folder or file is a junction or a link: it is not opened for writing into.
    void MakeReparsePoint(const std::string& path);
    // Another name reaches the file (a hard link): it is not opened to be written in place.
    void MakeHardLinked(const std::string& path);
    // The folder takes no file made with an access list of its own, as a share that grants
    // Change does; a file with the folder's own access is made.
    void RefuseGuardedFiles(const std::string& folder);
    // Folder creation refused for this path (a read-only medium, no rights).
    void RefuseFolder(const std::string& path);
    // Only this many more bytes fit on the disks; writes beyond store what fits (short write).
    void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }
    // Calls that can be made to fail, whatever file they are for. A failed Close closes all
    // the same; a failed MoveReplacing is refused for a reason other than use; a failed
    // guarded CreateStaged fails the plain one that follows it for the same name; a failed
    // Truncate leaves the length as it was.
    enum class Call { CreateStaged, Write, Flush, Close, MoveReplacing, Truncate, ResetAttributes };
    // Calls of that kind fail from the `nth` from now on (1: the next one), `times` of them
    // (negative: all), as a vanished medium, a full disk or a refusal would make them.
    void FailCalls(Call call, int nth, int times = 1);

    // ---- Looking at the result -----------------------------------------------------------
    bool IsFile(const std::string& path) const;
    bool Exists(const std::string& path) const;
    std::optional<std::string> Content(const std::string& path) const;
    std::optional<uint32_t> Attributes(const std::string& path) const;
    // Every file and folder, in the system's spelling, sorted; folders end with a backslash.
    std::vector<std::string> Listing() const;

    // Counters and records for tests.
    int openFiles = 0;  // SysFile objects alive now
    int sleeps = 0;
    int64_t sleptMs = 0;
    // Called at every Sleep with the count so far (1 for the first): a moment that a test can
    // take to change the scene, or to look at it as a run ended there would leave it.
    std::function<void(int sleeps)> onSleep;
    // Called at every Flush of a file open for writing, with the file's path, before it is done,
    // on the thread that flushes: a test may hold a flush back there to see what the run does
    // meanwhile (it must not touch this system from there).
    std::function<void(const std::string& path)> onFlush;
    int errorModeCalls = 0;
    int windowsFolderQueries = 0;
    int systemFolderQueries = 0;
    int registryReads = 0;    // ReadRegText calls
    int unguardedProbes = 0;  // IsFolder/FindFirst while critical errors were not off
    unsigned errorMode = 0;
    int64_t largestRead = 0;  // the most bytes any one Read asked for
    int privateFiles = 0;     // CreatePrivateFile calls that made a file
    // Changes and refusals in call order: "OpenFolder C:\d ok", "Delete C:\x ok",
    // "Create C:\x failed", ... A name looked up inside an open folder's handle shows as the
    // folder's path, "|" and the name: "OpenFolderIn C:\d|e ok", "FolderIn C:\d|e ok",
    // "CreateStaged C:\d|~f guarded ok" (or "plain"), "OpenWrite C:\d|x ok", "Normal C:\d|x ok",
    // "Append C:\d|x ok", so that a call by path and one inside a folder never read alike.
    // Calls on an open file name it by where it is then: "Write", "Truncate", "Flush", "Close"
    // for every file open for writing; "Attributes", "Move ... -> C:\d|x", "Inherit", "DeleteOpen"
    // for a staged one. Move ends with "ok", "in use" or "failed".
    // Read it while a run goes on (from a callback of the run) through LogSoFar: a flush on the
    // run's second thread may add to it meanwhile.
    std::vector<std::string> log;
    std::vector<std::string> LogSoFar() const;

    // ---- SystemServices ------------------------------------------------------------------
    std::unique_ptr<SysFile> OpenForReading(const std::string& path, OthersMay others) override;
    std::unique_ptr<SysFile> OpenExistingForWriting(const std::string& path) override;
    std::unique_ptr<SysFile> CreateExclusive(const std::string& path) override;
    // Outside the tree that Listing shows, never logged; its writes take free space, which
    // comes back when it is closed.
    std::unique_ptr<SysFile> CreatePrivateFile() override;
    std::unique_ptr<SysFolder> OpenFolder(const std::string& path) override;
    std::unique_ptr<SysFolder> OpenFolderIn(SysFolder& parent, const std::string& name) override;
    bool CreateFolderIn(SysFolder& parent, const std::string& name) override;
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
    std::string WindowsFolder() override;
    std::string CurrentFolder(const std::string& drive) override;
    std::string SystemFolder() override;
    RegText ReadRegText(RegRoot root, const std::string& key, const std::string& name) override;
    std::optional<std::vector<std::string>> ListSubkeys(RegRoot root,
                                                        const std::string& key) override;
    void Sleep(unsigned milliseconds) override;

    struct Node;  // a file or folder; public for the file objects only

  private:
    struct Resolved {
        std::string key;      // upper-cased, the map's key
        std::string display;  // as spelt by the caller, normalised
        bool trailingSlash = false;
        bool valid = false;
    };
    Resolved Resolve(const std::string& path) const;
    Node* Find(const std::string& path) const;
    Node* FindKey(const std::string& key) const;
    bool ParentIsFolder(const std::string& key) const;
    // Removes a file that nothing holds, as a delete by path would; false when it cannot.
    bool Erase(const std::string& path);
    Node& Require(const std::string& path);
    std::unique_ptr<SysFile> Open(const std::string& path, bool forWriting, OthersMay others);
    // For a write in place: never through a link.
    std::unique_ptr<SysFile> OpenUnlinkedForWriting(const std::string& path);
    // One folder, its parent there; false as CreateFolder is.
    bool MakeFolder(const std::string& path);
    // What a staged file's move onto `target` meets; moves it when nothing stands in the way.
    SysStagedFile::Move MoveStaged(const std::shared_ptr<Node>& node, const std::string& target);
    // Drops a file whose delete was asked for, once its last handle is closed.
    void Forget(const Node& node);
    // Counts a refused open against a lock that gives way after some tries.
    bool RefusedByLock(Node& node);
    // True when this call of that kind is one of those made to fail.
    bool InjectedFailure(Call call);
    // Adds a line to the log.
    void Log(std::string line);

    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::string currentFolder_ = "C:";
    std::vector<std::string> refusedFolders_;  // keys
    std::vector<std::string> guardedRefused_;  // keys of folders that take no guarded file
    std::string stagedRefused_;                // the name whose guarded creation was made to fail
    int64_t freeSpace_ = -1;
    int64_t privateFailAfter_ = -1;
    int64_t clock_ = 0;  // last write times
    struct Injection {
        int skip = 0;   // calls that still go through first
        int fails = 0;  // calls that fail then (negative: all)
    };
    std::map<Call, Injection> injections_;
    mutable std::mutex shared_;  // the log and the injections, which Flush uses from any thread

    struct RegKey {
        std::string name;                                            // as spelt
        std::map<std::string, std::pair<bool, std::string>> values;  // upper name -> (text?, v)
    };
    std::vector<std::pair<std::string, RegKey>> regKeys_;  // "HKCU\KEY" upper -> key, in order
    RegKey* FindRegKey(RegRoot root, const std::string& key);
    RegKey& MakeRegKey(RegRoot root, const std::string& key);

    friend class MemoryFile;
};
