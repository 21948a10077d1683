#pragma once
// A hidden file beside a target that takes the target's new content, so that the target is
// replaced whole or not at all: it takes the target's place only once it is complete and on
// the disk.
//
// Its name holds "≈", which code page 1251 cannot spell, so no stored name of an archive can
// ever name it. A run has at most two in hand (one being flushed, the next being written), the
// second never trying the first one's name; a run removes what ended runs left in a folder
// before it writes there. A file of that name that is not hidden is the user's and is never
// touched: the next name is taken then.

#include <memory>
#include <string>

#include "SystemServices.h"

class StagingFile {
  public:
    // `folder` is held open by the caller for as long as this lives.
    StagingFile(SystemServices& sys, SysFolder& folder);
    // Deletes the file unless it took the target's place.
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // The names tried in turn, in a folder.
    static std::string Name(int attempt);
    static constexpr int kNames = 9;
    // Deletes every hidden file of those names in the folder.
    static void RemoveLeftovers(SystemServices& sys, SysFolder& folder);

    // Creates the file; nullptr when none of the names can be made. The name of `beside`, a
    // file still in hand in the same folder, is not tried.
    SysFile* Create(const StagingFile* beside = nullptr);

    // Sends the complete file to the disk and waits until it is there. May run on another thread
    // while nothing else touches this object; false when the system reports a failure.
    bool Flush();

    enum class Placed { Done, TargetInUse, Failed, NotConfirmed };
    // Puts the complete file, once its Flush went through, in the place of the file `name` of its
    // folder: moved, its attributes reset, given its folder's access and closed, in this order (an
    // unflushed one is Failed). It stays hidden until it stands in the target's place, so that a
    // run ended before (during the wait for a held target too) leaves a leftover that the next run
    // deletes. A target that another program holds is waited for a moment before TargetInUse, the
    // file kept, flushed and hidden, for Content(); Failed is a write failure of the target, the
    // old file left as it was; NotConfirmed is a close that failed after the move (a delayed write
    // error), or attributes that could not be reset there.
    Placed PutInPlaceOf(const std::string& name);

    // The complete file, to be read back from its start, after PutInPlaceOf found the target
    // held; nullptr once it is placed or discarded.
    SysFile* Content();
    // Deletes it now, so that its space is free for what comes next.
    void Discard();

    // What the wait for a target in use costs at most.
    static constexpr int kInUseRetries = 8;
    static constexpr unsigned kInUseStepMs = 50;

  private:
    SystemServices& sys_;
    SysFolder& folder_;
    std::unique_ptr<SysStagedFile> file_;
    int name_ = -1;  // the attempt whose name it bears
    bool flushed_ = false;
    bool placed_ = false;
    bool guarded_ = false;  // made with its own access list, to give way to the folder's
};
