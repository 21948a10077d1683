#pragma once
// The record that `dtool apply --log FILE` leaves: UTF-8 lines appended to FILE, which is
// opened shared so that machines writing one log on a network share take turns. Every line
// starts with the local time and the machine's name, since many machines meet in one file.
// A log that cannot be written never stops the update; the first failure is told on
// standard error and the log is dropped. A log whose name another name shares (a hard link)
// or that is a link itself is not written, nor one a link on the way to it would lead
// elsewhere: the run may be SYSTEM's and the folders anyone's.

#include <memory>
#include <string>
#include <vector>

#include "SystemServices.h"

class ApplyLog {
  public:
    // An empty path keeps no log.
    ApplyLog(SystemServices& sys, const std::string& path);

    void Start(const std::string& source, const std::string& install, const std::string& how);
    // One line of tab-separated fields after the time and the machine: the event, then its
    // details.
    void Line(const std::vector<std::string>& fields);
    void End(const std::string& outcome, int status);

  private:
    void Fail(const std::string& what, unsigned long code);
    // Tells the user why and goes on without the log.
    void Drop(const std::string& what, const std::string& why);

    std::string path_;
    std::unique_ptr<SysFile> file_;
    std::string machine_;
};
