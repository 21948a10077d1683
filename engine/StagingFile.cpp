#include "StagingFile.h"

#include "Global.h"

StagingFile::StagingFile(SystemServices& sys, SysFolder& folder) : sys_(sys), folder_(folder) {}

StagingFile::~StagingFile() {
    Discard();
}

void StagingFile::Discard() {
    if (file_ && !placed_) {
        // Through the handle that wrote it: its name may already stand for something else.
        file_->Delete();
        file_->Close();
        file_.reset();
    }
}

SysFile* StagingFile::Content() {
    return file_ && !placed_ && file_->Seek(0) ? file_.get() : nullptr;
}

std::string StagingFile::Name(int attempt) {
    return "~upd\u2248" + (attempt == 0 ? std::string() : std::to_string(attempt + 1)) + ".tmp";
}

void StagingFile::RemoveLeftovers(SystemServices& sys, SysFolder& folder) {
    // A hidden file needs no attribute change to go; if it cannot go, another run holds it.
    for (int attempt = 0; attempt < kNames; ++attempt) {
        sys.DeleteHiddenIn(folder, Name(attempt));
    }
}

SysFile* StagingFile::Create(const StagingFile* beside) {
    for (int attempt = 0; attempt < kNames; ++attempt) {
        if (beside && &beside->folder_ == &folder_ && beside->name_ == attempt) {
            continue;
        }
        name_ = attempt;
        if ((file_ = sys_.CreateStaged(folder_, Name(attempt), StagedAccess::Guarded))) {
            guarded_ = true;
            return file_.get();
        }
        if (FindQuiet(sys_, folder_.Path() + "\\" + Name(attempt))) {
            continue;  // another run's, or the user's
        }
        // A share that grants Change refuses a file with an access list of its own; the
        // folder's own access is then what every file there has.
        if ((file_ = sys_.CreateStaged(folder_, Name(attempt), StagedAccess::Inherited))) {
            guarded_ = false;
            return file_.get();
        }
        return nullptr;  // the folder takes no new file: no other name does better
    }
    return nullptr;
}

bool StagingFile::Flush() {
    flushed_ = file_ && file_->Flush();
    return flushed_;
}

StagingFile::Placed StagingFile::PutInPlaceOf(const std::string& name) {
    using Move = SysStagedFile::Move;
    if (!file_ || !flushed_) {
        return Placed::Failed;
    }
    const std::string target = folder_.Path() + "\\" + name;
    Move move = file_->MoveReplacing(name);
    // A read-only old file refuses to be replaced until its attributes are cleared.
    if (move == Move::Refused && FileExistsQuiet(sys_, target)) {
        sys_.SetNormalAttributes(folder_, name);
        move = file_->MoveReplacing(name);
    }
    // Virus scanners, indexers and backup tools open a file for a moment.
    for (int retry = 0; move == Move::TargetInUse && retry < kInUseRetries; ++retry) {
        sys_.Sleep(kInUseStepMs);
        move = file_->MoveReplacing(name);
    }
    if (move != Move::Moved) {
        return move == Move::TargetInUse ? Placed::TargetInUse : Placed::Failed;
    }
    placed_ = true;
    // Through the handle: the name now stands for the target, which must not stay hidden.
    const bool reset = file_->ResetAttributes();
    if (guarded_) {
        file_->InheritFolderAccess();
    }
    const bool closed = file_->Close();
    file_.reset();
    return reset && closed ? Placed::Done : Placed::NotConfirmed;
}
