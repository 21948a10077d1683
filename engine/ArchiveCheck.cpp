/*
 * Checks the target names stored in an archive and reports what would go wrong with them as paths.
 * CheckStoredName looks at one name: it tests bytes and encoding, splits at the last backslash,
 * and passes the folder part to the macro check and the whole name to the Windows name check.
 * CheckDuplicateTargets compares the names with each other. The checks append Findings to a list
 * and mostly go on, so one name can yield several; KindCode and SeverityWord put them into words,
 * and ArchiveInspection counts them by severity.
 */
#include "ArchiveCheck.h"

#include <algorithm>
#include <unordered_map>

#include "ArchiveFormat.h"
#include "TargetKey.h"
#include "Text1251.h"

namespace archive {

namespace {

// The characters of a name that have no 1251 byte, each once, in order of appearance.
std::string Unrepresentable(std::string_view name) {
    std::string list;
    for (size_t pos = 0; pos < name.size();) {
        // A sequence cut off by the end of the name is clamped to the bytes left. The loop
        // advances by this length, so it depends on Utf8SequenceLength returning at least 1.
        const size_t len =
            std::min(Utf8SequenceLength(static_cast<unsigned char>(name[pos])), name.size() - pos);
        const std::string_view ch = name.substr(pos, len);
        pos += len;
        if (Utf8ToCp1251(ch))
            continue;
        // Malformed UTF-8 cannot be shown; say so instead of echoing the bytes.
        bool wellFormed = len > 1 && len == Utf8SequenceLength(static_cast<unsigned char>(ch[0]));
        for (size_t i = 1; i < len; ++i) {
            wellFormed = wellFormed && (static_cast<unsigned char>(ch[i]) & 0xC0) == 0x80;
        }
        const std::string shown = wellFormed ? std::string(ch) : "(not UTF-8)";
        // One UTF-8 character cannot match in the middle of others, so a plain search finds
        // repeats; several malformed pieces share one "(not UTF-8)".
        if (list.find(shown) == std::string::npos) {
            if (!list.empty())
                list += ' ';
            list += shown;
        }
    }
    return list;
}

// Folds A to Z only, whatever the locale; other bytes, such as those of Cyrillic letters, must
// match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

size_t FindIgnoringAsciiCase(std::string_view text, std::string_view pattern, size_t from) {
    for (size_t pos = from; pos + pattern.size() <= text.size(); ++pos) {
        if (EqualsIgnoringAsciiCase(text.substr(pos, pattern.size()), pattern))
            return pos;
    }
    return std::string_view::npos;
}

// A stretch [begin, end) of a folder part that a macro takes.
struct Stretch {
    size_t begin, end;
};

bool Overlaps(const std::vector<Stretch>& taken, size_t begin, size_t end) {
    return std::any_of(taken.begin(), taken.end(),
                       [&](const Stretch& s) { return begin < s.end && s.begin < end; });
}

// The %...% tokens of a stretch that no macro takes. A percent sign followed by a backslash
// before the next percent sign opens no token: "50%\x%" holds none.
void CheckOtherTokens(int index, std::string_view name, std::string_view rest,
                      std::vector<Finding>& out) {
    size_t open = rest.find('%');
    while (open != std::string_view::npos) {
        const size_t close = rest.find('%', open + 1);
        if (close == std::string_view::npos)
            break;
        const std::string_view token = rest.substr(open, close - open + 1);
        // The closing sign stays available as an opening one: in "%%x%" the pair "%%" is passed
        // over and "%x%" is then reported.
        if (token.size() == 2 || token.find('\\') != std::string_view::npos) {
            open = close;
            continue;
        }
        out.push_back({index, std::string(name), Severity::Warning, FindingKind::UnknownToken,
                       std::string(token) + " is no macro; it stays in the path as written"});
        // Here both signs are used up, so "%a%b%" reports "%a%" and leaves "b%" alone.
        open = rest.find('%', close + 1);
    }
}

// Macros are found where the expansion finds them: each one anywhere in the folder part, in
// the expansion's order, an occurrence being gone once an earlier macro took part of it. Then
// the same names in other letter case, which the expansion leaves alone. Only what no macro
// took is searched for other %...% tokens: pairing the signs from the left would pair the
// closing sign of "%x%" with the opening one of a macro behind it.
void CheckMacros(int index, std::string_view name, std::string_view folder,
                 std::vector<Finding>& out) {
    std::vector<Stretch> taken;
    for (const std::string_view macro : kMacros) {
        for (size_t pos = folder.find(macro); pos != std::string_view::npos;) {
            if (Overlaps(taken, pos, pos + macro.size())) {
                // Steps by one character, since a free occurrence may begin inside the stretch
                // just rejected.
                pos = folder.find(macro, pos + 1);
                continue;
            }
            taken.push_back({pos, pos + macro.size()});
            pos = folder.find(macro, pos + macro.size());
        }
    }
    for (const std::string_view macro : kMacros) {
        for (size_t pos = FindIgnoringAsciiCase(folder, macro, 0); pos != std::string_view::npos;) {
            // The search ignores case and so meets the correctly written macros again; the first
            // pass has already taken those, and this test keeps them from being reported.
            if (Overlaps(taken, pos, pos + macro.size())) {
                pos = FindIgnoringAsciiCase(folder, macro, pos + 1);
                continue;
            }
            const std::string_view token = folder.substr(pos, macro.size());
            out.push_back({index, std::string(name), Severity::Error, FindingKind::MacroWrongCase,
                           "macro " + std::string(token) + " must be written " +
                               std::string(macro) + " (macros are matched letter for letter)"});
            taken.push_back({pos, pos + macro.size()});
            pos = FindIgnoringAsciiCase(folder, macro, pos + macro.size());
        }
    }
    // The stretches were collected macro by macro. They never overlap, so in order of position
    // each one begins at or after the end of the one before, and the gap lengths below cannot go
    // negative.
    std::sort(taken.begin(), taken.end(),
              [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
    size_t from = 0;
    for (const Stretch& s : taken) {
        // Each gap is searched on its own, so a percent sign before a macro is never paired with
        // one behind it.
        CheckOtherTokens(index, name, folder.substr(from, s.begin - from), out);
        from = s.end;
    }
    CheckOtherTokens(index, name, folder.substr(from), out);
}

bool IsDeviceName(std::string_view part) {
    // Only the part before the first dot is compared, so "nul.tar.gz" counts as NUL.
    const std::string_view stem = part.substr(0, part.find('.'));
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
        if (EqualsIgnoringAsciiCase(stem, device))
            return true;
    }
    // The length is tested first, which makes stem[3] valid; COM1 to COM9 match, COM0 and COM10 do
    // not.
    return stem.size() == 4 &&
           (EqualsIgnoringAsciiCase(stem.substr(0, 3), "COM") ||
            EqualsIgnoringAsciiCase(stem.substr(0, 3), "LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

// What Windows makes of one folder or file name of a target path; empty when it is fine.
std::string WindowsNameProblem(std::string_view part) {
    // Empty parts come from leading, trailing or doubled backslashes; an empty folder or file name
    // has its own finding.
    if (part.empty() || part == "." || part == "..")
        return "";
    // Returns at the first problem, so a part gets at most one finding: "a?b." is reported for the
    // question mark and not for its final dot.
    for (const char c : part) {
        // A zero byte has a finding of its own.
        if (c != '\0' && static_cast<unsigned char>(c) < 0x20) {
            return "\"" + std::string(part) + "\" holds a control character, which Windows " +
                   "refuses in file names";
        }
        if (std::string_view("<>:\"/|?*").find(c) != std::string_view::npos) {
            return "\"" + std::string(part) + "\" holds " + c +
                   ", which Windows refuses in file names";
        }
    }
    if (part.back() == '.' || part.back() == ' ') {
        return "\"" + std::string(part) + "\" ends in a dot or blank, which Windows drops";
    }
    if (IsDeviceName(part)) {
        return "\"" + std::string(part) + "\" is a device on Windows: no file of that name " +
               "can be written";
    }
    return "";
}

// Each backslash-separated part of the target, except a leading drive such as "C:".
void CheckWindowsNames(int index, std::string_view name, std::vector<Finding>& out) {
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t end = name.find('\\', start);
        const std::string_view part = name.substr(start, end - start);
        // Only the very first part may be a drive: in "C:\a\D:" the second colon is reported.
        const bool drive = first && part.size() == 2 && part[1] == ':';
        if (!drive) {
            if (std::string problem = WindowsNameProblem(part); !problem.empty()) {
                out.push_back({index, std::string(name), Severity::Warning,
                               FindingKind::BadWindowsName, std::move(problem)});
            }
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

}  // namespace

std::string_view KindCode(FindingKind kind) {
    switch (kind) {
        case FindingKind::NoEntryCount:
            return "no-entry-count";
        case FindingKind::CountOutOfRange:
            return "count-out-of-range";
        case FindingKind::IndexCutShort:
            return "index-cut-short";
        case FindingKind::ArchiveTooLarge:
            return "archive-too-large";
        case FindingKind::Damaged:
            return "damaged";
        case FindingKind::TooManyEntries:
            return "too-many-entries";
        case FindingKind::OffsetNegative:
            return "offset-negative";
        case FindingKind::OffsetOutside:
            return "offset-outside";
        case FindingKind::SizeNegative:
            return "size-negative";
        case FindingKind::SizeZero:
            return "size-zero";
        case FindingKind::ContentCutShort:
            return "content-cut-short";
        case FindingKind::ZeroByte:
            return "zero-byte";
        case FindingKind::NotIn1251:
            return "not-in-1251";
        case FindingKind::NotUtf8:
            return "not-utf-8";
        case FindingKind::NoBackslash:
            return "no-backslash";
        case FindingKind::EmptyFolder:
            return "empty-folder";
        case FindingKind::EmptyFileName:
            return "empty-file-name";
        case FindingKind::MacroWrongCase:
            return "macro-wrong-case";
        case FindingKind::UnknownToken:
            return "unknown-token";
        case FindingKind::DuplicateTarget:
            return "duplicate-target";
        case FindingKind::BadWindowsName:
            return "bad-windows-name";
        case FindingKind::Signature:
            return "signature";
        case FindingKind::Format2Index:
            return "format-2-index";
        case FindingKind::EntryData:
            return "entry-data";
    }
    // Reached only by a value outside the listed kinds. Without a default label, compilers that
    // check enum switches can point out a kind added without a code.
    return "unknown";
}

std::string_view SeverityWord(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

std::vector<Finding> CheckStoredName(int index, std::string_view name, NameText text) {
    std::vector<Finding> out;
    // Inside the lambda the message parameter hides the NameText argument of the same name; the
    // encoding test below uses the argument.
    auto add = [&](Severity severity, FindingKind kind, std::string text) {
        out.push_back({index, std::string(name), severity, kind, std::move(text)});
    };
    if (name.find('\0') != std::string_view::npos) {
        add(Severity::Error, FindingKind::ZeroByte,
            "name holds a zero byte, which ends a stored name");
    }
    if (text == NameText::Utf8) {
        if (!IsUtf8(name))
            add(Severity::Error, FindingKind::NotUtf8, "name is not well-formed UTF-8");
    } else if (!Utf8ToCp1251(name)) {
        add(Severity::Error, FindingKind::NotIn1251,
            "name has characters outside code page 1251: " + Unrepresentable(name));
    }
    const size_t slash = name.rfind('\\');
    if (slash == std::string_view::npos) {
        add(Severity::Error, FindingKind::NoBackslash,
            "name has no backslash, so it names no target folder");
        // Without a backslash there is no folder part to search for macros, so the remaining
        // checks are left out.
        return out;
    }
    const std::string_view folder = name.substr(0, slash);
    if (folder.empty()) {
        add(Severity::Error, FindingKind::EmptyFolder,
            "folder part before the last backslash is empty");
    }
    // Not an else: the name "\" alone has an empty folder and an empty file name and gets both
    // findings.
    if (slash + 1 == name.size()) {
        add(Severity::Error, FindingKind::EmptyFileName,
            "file name after the last backslash is empty");
    }
    // Macros count only in the folder part, so a %...% in the file name is not looked at; the
    // Windows check sees both.
    CheckMacros(index, name, folder, out);
    CheckWindowsNames(index, name, out);
    return out;
}

void CheckDuplicateTargets(const std::vector<std::string>& names, std::vector<Finding>& out) {
    std::unordered_map<std::string, int> first;
    for (size_t i = 0; i < names.size(); ++i) {
        // emplace keeps the first index for a key, so with the same target at 0, 2 and 3 both
        // later findings name entry 0. The index is the place in names, which must therefore
        // follow the entry order.
        const auto [it, inserted] = first.emplace(TargetKey(names[i]), static_cast<int>(i));
        if (!inserted) {
            out.push_back({static_cast<int>(i), names[i], Severity::Warning,
                           FindingKind::DuplicateTarget,
                           "same target as entry " + std::to_string(it->second) +
                               "; this later entry overwrites its file"});
        }
    }
}

int ArchiveInspection::Errors() const {
    int n = 0;
    for (const Finding& f : findings) n += f.severity == Severity::Error;
    return n;
}

int ArchiveInspection::Warnings() const {
    // Everything that is not an Error counts as a warning, so the two numbers add up to the size
    // of findings.
    return static_cast<int>(findings.size()) - Errors();
}

}  // namespace archive
