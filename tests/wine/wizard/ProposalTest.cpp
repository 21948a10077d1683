// The creation step's proposal on the prefix's real disk and registry (32-bit view).

#include "WizardFixture.h"

#include <shlobj.h>

#include <string>
#include <vector>

#include "Win32System.h"

namespace {

// The path names no registry view: the KEY_WOW64 flag passed with each call decides whether the
// 32-bit or the 64-bit branch is meant.
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// One InstallLocation value to put under an Uninstall subkey. The text is ignored for REG_DWORD.
struct Value {
    std::wstring subkey;
    DWORD type;  // REG_SZ, REG_EXPAND_SZ, REG_DWORD
    std::wstring text;
    REGSAM view = KEY_WOW64_32KEY;
};

struct ProposalCase {
    const char* title;
    std::vector<std::wstring> exeFolders;  // quenlar.exe is put in each
    std::vector<Value> values;
    std::string expected;
    std::string report;  // what the general error report shows, if anything
};

// The cases share one real disk and registry, so each relies on the one before having removed its
// folders and keys. No case creates the D: folders it expects: registry text is proposed as it
// stands, trailing backslash included.
const ProposalCase kCases[] = {
    {"the default when nothing is installed", {}, {}, "C:\\Program Files\\Polvane\\Quenlar", ""},
    {"the later probe wins on disk",
     {L"C:\\Program Files\\Polvane\\Квенлар", L"C:\\Polvane\\Quenlar"},
     {},
     "C:\\Polvane\\Quenlar",
     ""},
    {"the later subkey wins over every probe",
     {L"C:\\Polvane\\Quenlar"},
     {{L"Квенлар 1.2", REG_SZ, L"D:\\Q12\\"}, {L"Квенлар 1.3", REG_SZ, L"D:\\Q13\\"}},
     "D:\\Q13\\",
     ""},
    {"expandable text is shown unexpanded",
     {},
     {{L"Квенлар", REG_EXPAND_SZ, L"%ProgramFiles%\\Q"}},
     "%ProgramFiles%\\Q",
     ""},
    {"the 64-bit view is not read",
     {},
     {{L"Квенлар", REG_SZ, L"D:\\Seen"}, {L"Квенлар 2", REG_SZ, L"D:\\Unseen", KEY_WOW64_64KEY}},
     "D:\\Seen",
     ""},
    {"a number ends the step with the field as it stood",
     {L"C:\\Polvane\\Квенлар"},
     {{L"Квенлар", REG_DWORD, L""}},
     "C:\\Polvane\\Квенлар",
     "Invalid data type for 'InstallLocation'"},
};

// A failed ASSERT_EQ leaves only this function; the case goes on without the value.
void WriteValue(const Value& v) {
    HKEY key = nullptr;
    const std::wstring path = kUninstall + L"\\" + v.subkey;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | v.view,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (v.type == REG_DWORD) {
        const DWORD number = 42;
        ::RegSetValueExW(key, L"InstallLocation", 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&number), sizeof number);
    } else {
        ::RegSetValueExW(key, L"InstallLocation", 0, v.type,
                         reinterpret_cast<const BYTE*>(v.text.c_str()),
                         DWORD((v.text.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
}

// Removes the whole subkey, in the view it was written to; with another view the key would stay
// and affect later cases.
void DeleteValue(const Value& v) {
    const std::wstring path = kUninstall + L"\\" + v.subkey;
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), v.view, 0);
}

class Proposal : public WizardTest {};

TEST_F(Proposal, FromTheRealDiskAndRegistry) {
    for (const ProposalCase& c : kCases) {
        SCOPED_TRACE(c.title);
        // The fixture's sink only appends, and all cases run within one test.
        errorReports.clear();
        for (const auto& folder : c.exeFolders) {
            ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            // An empty file is enough, since the probe cases need only its presence.
            const HANDLE file = ::CreateFileW((folder + L"\\quenlar.exe").c_str(), GENERIC_WRITE, 0,
                                              nullptr, CREATE_ALWAYS, 0, nullptr);
            ::CloseHandle(file);
        }
        for (const Value& v : c.values) WriteValue(v);

        // The constructor runs the creation step, so files and values must be in place by now. It
        // gets the real system instead of the fixture's in-memory one.
        Win32System real;
        TFormMain window(real, dialogs, "C:\\Updates\\Setup.exe", 96);
        window.OnCloseRequest = [] {};
        EXPECT_EQ(static_cast<TStdControl&>(window.Control(Ctl::EInstallPath)).WindowText(),
                  c.expected);
        if (c.report.empty()) {
            EXPECT_TRUE(errorReports.empty());
        } else {
            EXPECT_EQ(errorReports, std::vector<std::string>{c.report});
        }
        // Holds for the REG_DWORD case too: the reported error leaves the window usable.
        EXPECT_FALSE(window.IsBusy());
        EXPECT_FALSE(window.IsAborted());

        // The checks above are EXPECTs, so a failed one still reaches this cleanup.
        for (const Value& v : c.values) DeleteValue(v);
        // For C:\Polvane\Quenlar the inner loop removes that folder, then C:\Polvane, and stops at
        // "C:", which is not longer than 3. A folder that isn't empty can't be removed and ends it
        // earlier.
        for (const auto& folder : c.exeFolders) {
            ::DeleteFileW((folder + L"\\quenlar.exe").c_str());
            // Up to the folder the product's vendor name makes; what others keep there stays.
            for (std::wstring f = folder; f.size() > 3 && ::RemoveDirectoryW(f.c_str());
                 f = f.substr(0, f.rfind(L'\\'))) {
            }
        }
    }
}

}  // namespace
