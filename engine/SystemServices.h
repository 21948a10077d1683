#pragma once
// The operating-system services the engine stands on. The engine reaches files, folders,
// the registry and the clock only through this interface: the Win32 implementation lives in
// win32/, the in-memory one (with fault injection) in tests/support/.
// Every path and text here is UTF-8; implementations convert at their own edge.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A failure raised by the platform (the registry's invalid-data-type error, no memory, ...).
// Its message is what the user gets to read.
class PlatformError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One open file. Closed when the object is destroyed, unchecked; Close() tells whether the
// system took every byte.
class SysFile {
  public:
    virtual ~SysFile() = default;
    // Reads up to `size` bytes at the current position; returns the count read, or -1 on failure.
    virtual int64_t Read(void* buffer, int64_t size) = 0;
    // Writes up to `size` bytes at the current position; returns the count written, or -1.
    virtual int64_t Write(const void* buffer, int64_t size) = 0;
    // Moves to an absolute position from the start; a position past the end is allowed.
    virtual bool Seek(int64_t position) = 0;
    // Size of the file in bytes, or -1 when it cannot be told.
    virtual int64_t Size() = 0;
    // Cuts the file at the current position.
    virtual bool Truncate() = 0;
    // The time of the last write in the system's ticks, or -1 when it cannot be told.
    virtual int64_t LastWriteTime() = 0;
    // Sends what was written to the disk and waits until it is there: a file written but not
    // flushed may read back as zeros after a power cut.
    virtual bool Flush() = 0;
    // Closes the file; false when the system reports a failure (a delayed write error on a
    // network or USB disk). Every later call fails.
    virtual bool Close() = 0;
};

// A new file written beside its target that takes the target's place through its own open
// handle, never through its name looked up again. It is only ever handled in one order:
// write, Flush, MoveReplacing, ResetAttributes, InheritFolderAccess (when made Guarded),
// Close. A move that does not go through leaves it to be read back and deleted.
class SysStagedFile : public SysFile {
  public:
    // Gives it the attributes of any freshly written file (it is no longer hidden). Called once
    // it stands in the target's place: until then its hidden attribute tells the next run that
    // a file of that name is a leftover of one that ended, not the user's.
    virtual bool ResetAttributes() = 0;
    enum class Move {
        Moved,
        TargetInUse,  // another program has the target open; it may let go in a moment
        Refused,      // read-only, a folder, no rights, another volume, ...
    };
    // Takes the place of the file `name` in its own folder (the one it was created in, through
    // that folder's handle) in one step, replacing a file there.
    virtual Move MoveReplacing(const std::string& name) = 0;
    // In place, a file made Guarded takes what any new file of its folder inherits. False
    // leaves it readable by all and writable by the administrators: safe, the update stands.
    virtual bool InheritFolderAccess() = 0;
    // Deletes it; its space is free once it is closed.
    virtual bool Delete() = 0;
};

// Who may write a staged file before it is in place.
enum class StagedAccess {
    // SYSTEM and the administrators alone, so that the folder's users cannot change what was
    // checked between the flush and the move.
    Guarded,
    // What the folder gives any new file. A share that grants Change refuses a file made with
    // an access list of its own; there this is all that can be had.
    Inherited,
};

// A folder the run writes into, held open from its first file to its last: the files made,
// moved and opened in it are named inside it through this handle, never looked up again by
// path, so that a folder swapped for a junction meanwhile redirects nothing. Only the system
// that opened it takes it. Names inside it are single names as PathParts makes them: no
// separator, no trailing dot or blank.
class SysFolder {
  public:
    virtual ~SysFolder() = default;
    // Its path, for texts and lookups that change nothing.
    virtual const std::string& Path() const = 0;
};

// A file opened to append to it, or why it was not.
struct AppendFile {
    enum Status {
        Opened,
        Failed,        // the system's `error` says why
        HardLinked,    // another name reaches the same file
        ReparsePoint,  // the name itself is a link
    };
    Status status = Failed;
    unsigned long error = 0;        // the system's error code, for Failed
    std::unique_ptr<SysFile> file;  // for Opened
};

// What others may do with a file while it is open for reading.
enum class OthersMay { ReadAndWrite, OnlyRead };

// What a directory search found for one name.
struct FoundEntry {
    bool isFolder = false;
    uint64_t size = 0;
    bool isHidden = false;
};

enum class RegRoot { CurrentUser, LocalMachine };

// A registry value read as text. Reading never creates anything.
struct RegText {
    enum Status { KeyMissing, ValueMissing, WrongType, Ok };
    Status status = KeyMissing;
    std::string value;  // for Ok
};

class SystemServices {
  public:
    virtual ~SystemServices() = default;

    // Read only. nullptr when it cannot be opened, also when `others` is OnlyRead and another
    // program has the file open for writing.
    virtual std::unique_ptr<SysFile> OpenForReading(const std::string& path, OthersMay others) = 0;
    // Write only, others may read and write; the file must exist (never created). nullptr
    // when the name is a reparse point or another name reaches the same file (a hard link):
    // what the run writes must land in the folder it updates and nowhere else.
    virtual std::unique_ptr<SysFile> OpenExistingForWriting(const std::string& path) = 0;
    // Read and write, shared with nobody, replacing any file of that name.
    virtual std::unique_ptr<SysFile> CreateExclusive(const std::string& path) = 0;
    // Read and write, a new file of the run's own in the system's folder for temporary files
    // (on a local disk, whatever the user's environment says), that only SYSTEM and the administrators may open, shared with nobody while it is open,
    // and deleted when it is closed. nullptr when it cannot be made.
    virtual std::unique_ptr<SysFile> CreatePrivateFile() = 0;
    // The folder held open for writing into it; nullptr when it cannot be opened or is a
    // reparse point (a junction or a link could lead anywhere). Opened by its path: for a
    // root, or a path that cannot be taken apart.
    virtual std::unique_ptr<SysFolder> OpenFolder(const std::string& path) = 0;
    // As OpenFolder, the folder `name` inside `parent`, which a junction there cannot redirect.
    virtual std::unique_ptr<SysFolder> OpenFolderIn(SysFolder& parent, const std::string& name) = 0;
    // Creates the one folder `name` inside `parent`.
    virtual bool CreateFolderIn(SysFolder& parent, const std::string& name) = 0;
    // Read and write, shared with nobody, a new file `name` in the folder carrying the hidden
    // attribute, opened so that it can move and delete itself. nullptr when anything of that
    // name exists already or the file cannot be made with that access.
    virtual std::unique_ptr<SysStagedFile> CreateStaged(SysFolder& folder, const std::string& name,
                                                        StagedAccess access) = 0;
    // As OpenExistingForWriting, the file `name` in the folder.
    virtual std::unique_ptr<SysFile> OpenExistingForWriting(SysFolder& folder,
                                                            const std::string& name) = 0;
    // The file `name` in the folder, made when missing, for appending alone: every write lands
    // at the end, also when others (machines sharing one log) wrote meanwhile; others may read,
    // write and delete it. Never what a link makes of the name: a reparse point or a file that
    // another name reaches is not written.
    virtual AppendFile OpenForAppending(SysFolder& folder, const std::string& name) = 0;

    virtual bool DeleteFile(const std::string& path) = 0;
    // Deletes the file `name` in the folder (a link itself, never what it leads to) when it
    // carries the hidden attribute; false when it is not there, not hidden, a folder or held.
    virtual bool DeleteHiddenIn(SysFolder& folder, const std::string& name) = 0;
    // Clears read-only, hidden and system.
    virtual bool SetNormalAttributes(const std::string& path) = 0;
    // As SetNormalAttributes, the file `name` in the folder.
    virtual bool SetNormalAttributes(SysFolder& folder, const std::string& name) = 0;
    // True when the path's attributes can be read and carry the folder attribute.
    virtual bool IsFolder(const std::string& path) = 0;
    // The first directory entry matching the path, any attribute accepted; the search is closed.
    virtual std::optional<FoundEntry> FindFirst(const std::string& path) = 0;
    // Creates one folder (its parent must exist).
    virtual bool CreateFolder(const std::string& path) = 0;

    // The critical-error prompt switch; returns the previous mode.
    virtual unsigned SetErrorMode(unsigned mode) = 0;
    // The system's answers as the queries report them (trailing backslashes kept); empty on
    // failure.
    virtual std::string WindowsFolder() = 0;
    // The folder a relative path starts from now: the current folder, or with `drive` ("D:")
    // that drive's current folder. An absolute path; empty when the system cannot tell.
    virtual std::string CurrentFolder(const std::string& drive) = 0;
    virtual std::string SystemFolder() = 0;

    // Registry, read only, 32-bit view. `key` has no leading backslash.
    virtual RegText ReadRegText(RegRoot root, const std::string& key, const std::string& name) = 0;
    // Subkey names in enumeration order; nullopt when the key cannot be opened.
    virtual std::optional<std::vector<std::string>> ListSubkeys(RegRoot root,
                                                                const std::string& key) = 0;

    virtual void Sleep(unsigned milliseconds) = 0;
};

// SetErrorMode's flag that turns the critical-error prompts off.
inline constexpr unsigned kFailCriticalErrors = 0x0001;
