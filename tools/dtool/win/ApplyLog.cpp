#include "ApplyLog.h"

#include <windows.h>

#include <cstdio>

#include "ConsoleHost.h"
#include "FileLinks.h"
#include "Global.h"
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

ApplyLog::ApplyLog(const std::string& path) : path_(path) {
    if (path_.empty())
        return;
    // Append-only access: every write lands at the end, also when another machine has
    // written meanwhile. The name itself is opened, never what a link makes of it.
    const std::wstring name = Widen(path_);
    const auto open = [&](DWORD access) {
        return FileHandle(::CreateFileW(
            name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    file_ = open(FILE_APPEND_DATA | FILE_READ_ATTRIBUTES);
    // A shared log folder that lets machines add files but not read them refuses the right to
    // read attributes. The hard-link count needs no right, so only a name that is a link goes
    // untold there, and it is opened as itself: its lines stay in it.
    if (!file_ && ::GetLastError() == ERROR_ACCESS_DENIED)
        file_ = open(FILE_APPEND_DATA);
    if (!file_) {
        Fail("cannot open", ::GetLastError());
        return;
    }
    // A run as SYSTEM would otherwise append to whatever file a user linked the log's name to.
    switch (LinksOf(file_.get())) {
        case FileLinks::OneName:
            break;
        case FileLinks::HardLinked:
            Drop("will not write", "another name reaches the same file (a hard link)");
            return;
        case FileLinks::ReparsePoint:
            Drop("will not write", "the name is a link (a reparse point)");
            return;
        case FileLinks::Unknown:
            Fail("cannot open", ::GetLastError());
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
    DWORD done = 0;
    if (!::WriteFile(file_.get(), line.data(), DWORD(line.size()), &done, nullptr))
        Fail("cannot write", ::GetLastError());
    else if (done != line.size())
        Fail("cannot write", ERROR_DISK_FULL);
}

void ApplyLog::Start(const std::string& source, const std::string& install,
                     const std::string& how) {
    Line({"start", "dtool " QU_VERSION, "source " + source, "install " + install, how});
}

void ApplyLog::End(const std::string& outcome, int status) {
    Line({"end", outcome, "exit " + std::to_string(status)});
}
