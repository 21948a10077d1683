#include "ApplyLog.h"

#include <windows.h>

#include <cstdio>

#include "ConsoleHost.h"
#include "Global.h"
#include "LogFile.h"
#include "Printable.h"
#include "WideText.h"

#ifndef QU_VERSION
#error "QU_VERSION names the release in the log's start line"
#endif

namespace {

// "2026-12-17 10:03:40 +02:00": logs from machines in other time zones can still be ordered.
std::string Timestamp() {
    SYSTEMTIME utc{}, local{};
    ::GetSystemTime(&utc);
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME utcTime{}, localTime{};
    ::SystemTimeToFileTime(&utc, &utcTime);
    ::SystemTimeToFileTime(&local, &localTime);
    const auto ticks = [](const FILETIME& t) {
        return int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    const int64_t minutes = (ticks(localTime) - ticks(utcTime)) / (10'000'000LL * 60);
    const int64_t offset = minutes < 0 ? -minutes : minutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02d:%02d", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  minutes < 0 ? '-' : '+', int(offset / 60), int(offset % 60));
    return text;
}

std::string MachineName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(name, &size) ? Narrow(std::wstring_view(name, size)) : "?";
}

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n ? Narrow(std::wstring_view(text, n)) : "";
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(code) : message;
}

}  // namespace

ApplyLog::ApplyLog(SystemServices& sys, const std::string& path) : path_(path) {
    if (path_.empty())
        return;
    // Append-only: every write lands at the end, also when another machine has written
    // meanwhile. Neither a folder on the way nor the name itself is followed where a link leads.
    std::optional<AppendFile> opened = OpenLogFile(sys, path_);
    if (!opened) {
        Drop("cannot open",
             "it names no file that can be reached one folder at a time (a folder on the way is "
             "missing, cannot be opened or is a link, or the path is a device path)");
        return;
    }
    switch (opened->status) {
        case AppendFile::Opened:
            file_ = std::move(opened->file);
            break;
        // A run as SYSTEM would otherwise append to whatever file a user linked the log's name
        // to.
        case AppendFile::HardLinked:
            Drop("will not write", "another name reaches the same file (a hard link)");
            return;
        case AppendFile::ReparsePoint:
            Drop("will not write", "the name is a link (a reparse point)");
            return;
        case AppendFile::Failed:
            Fail("cannot open", opened->error);
            return;
    }
    machine_ = Printable(MachineName());
}

void ApplyLog::Fail(const std::string& what, unsigned long code) {
    Drop(what, SystemMessage(code));
}

void ApplyLog::Drop(const std::string& what, const std::string& why) {
    ErrorLine("dtool apply: " + what + " the log " + Quoted(path_) + ": " + why +
              "; the update goes on without it");
    file_.reset();
}

void ApplyLog::Line(const std::vector<std::string>& fields) {
    if (!file_)
        return;
    std::string line = Timestamp() + "\t" + machine_;
    // Tabs and line ends inside a name become '?' with the other controls, so a field never
    // breaks its line or the layout.
    for (const std::string& field : fields) line += "\t" + Printable(field);
    line += "\r\n";
    // One write per line, so that lines of machines writing at once never mix.
    const int64_t done = file_->Write(line.data(), int64_t(line.size()));
    if (done < 0)
        Fail("cannot write", ::GetLastError());
    else if (done != int64_t(line.size()))
        Fail("cannot write", ERROR_DISK_FULL);
}

void ApplyLog::Start(const std::string& source, const std::string& install,
                     const std::string& how) {
    Line({"start", "dtool " QU_VERSION, "source " + source, "install " + install, how});
}

void ApplyLog::End(const std::string& outcome, int status) {
    Line({"end", outcome, "exit " + std::to_string(status)});
}
