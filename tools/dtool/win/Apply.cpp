// dtool apply: runs the update engine with the console in the window's place.

#include <windows.h>

#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <string_view>

#include "ApplyCommandLine.h"
#include "ApplyFolder.h"
#include "ApplyLog.h"
#include "Commands.h"
#include "Console.h"
#include "ConsoleHost.h"
#include "Global.h"
#include "LoggingHost.h"
#include "Handles.h"
#include "UpdateKey.h"
#include "UpdateLock.h"
#include "UpdateRun.h"
#include "WideText.h"
#include "Win32System.h"

namespace {

struct ApplyOptions {
    // An empty optional means that the option was not given, which an empty text could not tell
    // from `--source` with an empty value.
    std::optional<std::string> source;
    std::optional<std::string> installDir;
    std::string log;
    bool yes = false;
    bool keepExisting = false;
    // --answer may come several times; its values queue up in command-line order.
    std::deque<int> answers;
    // 0 means not given; ParseCount refuses 0, so the two cannot be mixed up.
    int64_t abortAfter = 0;
    bool trace = false;
    std::string keyFile;
};

// Compares with AnswerName, so the words accepted are the ones it gives for these four answers.
std::optional<int> ParseAnswer(std::string_view text) {
    for (int answer : {kAnswerAbort, kAnswerRetry, kAnswerIgnore, kAnswerCancel}) {
        if (text == AnswerName(answer))
            return answer;
    }
    return std::nullopt;
}

std::optional<int64_t> ParseCount(const std::string& text) {
    // 18 digits are at most 999999999999999999, below the int64_t limit of about 9.2e18, so the
    // loop cannot overflow. '250' builds up as 2, 25, 250; a sign, blank or point is refused, and
    // so is '0' at the end.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1)
        return std::nullopt;
    return n;
}

// Empty text on success, else what is wrong with the command line.
std::string Parse(const ParsedArgs& parsed, ApplyOptions& options) {
    if (!parsed.error.empty())
        return parsed.error;
    if (!parsed.operands.empty())
        return "unexpected argument '" + parsed.operands[0] + "'";
    // Options are taken in order, so a later value replaces an earlier one of the same name,
    // except for --answer, which adds to the queue. The first bad value ends the parse.
    for (const auto& [name, value] : parsed.options) {
        if (name == "--trace") {
            options.trace = true;
        } else if (name == "--yes") {
            options.yes = true;
        } else if (name == "--log") {
            if (value.empty())
                return "--log needs a file name";
            options.log = value;
        } else if (name == "--keep-existing") {
            options.keepExisting = true;
        } else if (name == "--source") {
            options.source = value;
        } else if (name == "--install-dir") {
            options.installDir = value;
        } else if (name == "--answer") {
            const auto answer = ParseAnswer(value);
            if (!answer)
                return "unknown answer '" + value + "' (abort, retry, ignore or close)";
            options.answers.push_back(*answer);
        } else if (name == "--key") {
            if (value.empty())
                return "--key needs a file name";
            options.keyFile = value;
        } else if (name == "--abort-after") {
            const auto n = ParseCount(value);
            if (!n)
                return "--abort-after needs a whole number of 1 or more, not '" + value + "'";
            options.abortAfter = *n;
        }
    }
    return {};
}

std::string OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that does not fit is cut and n equals the buffer size, so only a smaller n shows
        // a whole path; otherwise the buffer doubles, from 260 to 520 and so on.
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return SplitFilePath(Narrow(path)).first;
}

// The signature asked for: the built-in key's, else --key's. Empty text on success, else what
// is wrong with --key.
std::string ChooseRequirement(const std::string& keyFile,
                              std::optional<archive::SignatureRequirement>& requirement) {
    // Set before keyFile is looked at: without --key the built-in requirement, if there is one,
    // stands.
    requirement = BuiltInRequirement();
    if (keyFile.empty())
        return {};
    const FileHandle file(::CreateFileW(Widen(keyFile).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    std::string text(64 * 1024, '\0');
    DWORD n = 0;
    if (!file || !::ReadFile(file.get(), text.data(), DWORD(text.size()), &n, nullptr))
        return "--key: " + keyFile + " cannot be read";
    // Cuts the 64 KiB buffer to the bytes read, so that no zero bytes follow the PEM text.
    text.resize(n);
    std::optional<std::string> key = archive::PublicKeyFromPem(text);
    if (!key)
        return "--key: " + keyFile + " holds no PEM public key on curve P-256";
    // --key may repeat the built-in key but not name another; with no built-in key, the one from
    // the file is taken.
    if (requirement && requirement->publicKey != *key)
        return "--key: this dtool.exe carries its own key, which cannot be replaced";
    requirement = RequirementFor(std::move(*key));
    return {};
}

}  // namespace

int RunApply(const Args& args) {
    Console console = ProcessConsole();
    const ParsedArgs parsed = ParseArgs(args, kApplyOptions);
    if (parsed.help) {
        std::fputs(kApplyUsage, console.out);
        return 0;
    }
    ApplyOptions options;
    // Usage errors end the run before the log and the lock exist, so a mistyped command adds
    // nothing to the log.
    if (const std::string problem = Parse(parsed, options); !problem.empty())
        return UsageError(console, "apply", problem, kApplyUsage);
    std::optional<archive::SignatureRequirement> requirement;
    if (const std::string problem = ChooseRequirement(options.keyFile, requirement);
        !problem.empty()) {
        return UsageError(console, "apply", problem, kApplyUsage);
    }

    // SourceDir and InstallDir are not arguments of RunUpdate: both have to be set before it is
    // called.
    SourceDir = StripTrailingBackslashes(options.source ? *options.source : OwnFolder());
    Win32System sys;
    ApplyLog log(sys, options.log);
    // --trace wins over the kind of stdout; without it a console gets the Terminal display and a
    // pipe or file gets Lines.
    const auto display = options.trace                    ? ConsoleHost::Display::Trace
                         : ConsoleHost::StdoutIsConsole() ? ConsoleHost::Display::Terminal
                                                          : ConsoleHost::Display::Lines;
    ConsoleHost host(display, std::move(options.answers), options.abortAfter);

    // Held until the process ends: a wizard of any session, or another dtool apply, would
    // write the same files.
    const UpdateLock lock;
    // Any state but Taken stops the run: Held means that another update has the lock, the rest
    // that this could not be found out, and then nothing is written either.
    if (lock.state() != UpdateLock::State::Taken) {
        const bool held = lock.state() == UpdateLock::State::Held;
        const std::string outcome =
            held ? "another update is running" : "cannot tell whether another update is running";
        const std::string why = held ? " (Setup.exe in some session, or dtool apply)"
                                     : ": the name " + Narrow(UpdateLock::kName) +
                                           " can be neither made nor opened (error " +
                                           std::to_string(lock.error()) + ")";
        ErrorLine("dtool apply: " + outcome + why + ", so nothing was written." +
                  (held ? " Run it again once that update has ended." : ""));
        host.Finish(false);
        log.Line({"refused", outcome + why});
        log.End("not started: " + outcome, 1);
        return 1;
    }

    std::optional<std::string> notStarted;
    if (options.installDir) {
        InstallDir = StripTrailingBackslashes(*options.installDir);
        log.Start(SourceDir, InstallDir, "given with --install-dir");
    } else {
        // Gives the reason for not starting, or nullopt when the run can go on. --yes matters only
        // on this path; a folder given with --install-dir is taken without it.
        notStarted = SettleFoundInstallFolder(sys, options.yes, log);
    }

    if (notStarted) {
        host.Finish(false);
        log.End(*notStarted, 1);
        return 1;
    }
    // RunUpdate talks to this wrapper, which has both host and log; Finish and IsAborted below
    // still go to host itself.
    LoggingHost logged(host, log);
    bool completed = false;
    try {
        // completed keeps its false when an exception gets out, so the lines after the catch end
        // the host and the log on that path too.
        completed = RunUpdate(logged, sys, !options.keepExisting,
                              requirement ? &*requirement : nullptr, &PlatformCrypto());
    } catch (const std::exception& e) {
        // Only a failure while the index is read gets here; the run reports everything else.
        ErrorLine(std::string("dtool apply: ") + e.what());
        log.Line({"error", e.what()});
    }
    host.Finish(completed);
    const int status = completed ? 0 : 1;
    // An aborted run gets its own word in the log but the same status 1 as one that failed.
    log.End(completed ? "completed" : host.IsAborted() ? "aborted" : "not completed", status);
    return status;
}
