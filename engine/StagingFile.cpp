#include "StagingFile.h"

#include "Global.h"

StagingFile::StagingFile(SystemServices& sys, std::string folder)
    : sys_(sys), folder_(std::move(folder)) {}

StagingFile::~StagingFile() {
    file_.reset();
    if (!path_.empty()) {
        sys_.DeleteFile(path_);
    }
}

std::string StagingFile::Name(int attempt) {
    return "~upd\u2248" + (attempt == 0 ? std::string() : std::to_string(attempt + 1)) + ".tmp";
}

SysFile* StagingFile::Create() {
    for (int attempt = 0; attempt < kNames; ++attempt) {
        const std::string path = folder_ + "\\" + Name(attempt);
        file_ = sys_.CreateHiddenNew(path);
        if (!file_) {
            const auto found = FindQuiet(sys_, path);
            if (!found) {
                return nullptr;  // the folder takes no new file: no other name does better
            }
            if (found->isFolder || !found->isHidden) {
                continue;
            }
            // Left by a run that was ended while writing here. A hidden file needs no
            // attribute change to go; if it cannot go, another run holds it.
            if (!sys_.DeleteFile(path) || !(file_ = sys_.CreateHiddenNew(path))) {
                continue;
            }
        }
        path_ = path;
        return file_.get();
    }
    return nullptr;
}

bool StagingFile::MoveTo(const std::string& target) {
    file_.reset();
    if (path_.empty() || !sys_.MoveReplacing(path_, target)) {
        return false;
    }
    path_.clear();
    return true;
}
