#pragma once
// A hidden file beside a target that takes the target's new content, so that the target is
// replaced whole or not at all: it takes the target's place only once it is complete.
//
// Its name holds "≈", which code page 1251 cannot spell, so no stored name of an archive can
// ever name it. The run writes one target at a time, so one name per folder is enough; the
// next run that writes into the folder removes what a killed run left there. A file of that
// name that is not hidden is the user's and is never touched: the next name is taken then.

#include <memory>
#include <string>

#include "SystemServices.h"

class StagingFile {
  public:
    StagingFile(SystemServices& sys, std::string folder);
    // Removes the file unless it took the target's place.
    ~StagingFile();
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    // The names tried in turn, in a folder.
    static std::string Name(int attempt);
    static constexpr int kNames = 9;

    // Creates the file; nullptr when none of the names can be made.
    SysFile* Create();
    // Closes the file and puts it in the target's place; false when the target refused.
    bool MoveTo(const std::string& target);

  private:
    SystemServices& sys_;
    std::string folder_;
    std::string path_;  // empty while there is no file
    std::unique_ptr<SysFile> file_;
};
