// The real system services where Wine can show what the in-memory system cannot: registry
// types and views, sharing modes, the error mode, directory search on folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Global.h"
#include "Win32System.h"
#include "WineFiles.h"

#include <windows.h>

#include "Handles.h"
#include "WideText.h"

// windows.h renames DeleteFile; the services keep their own name.
#undef DeleteFile

namespace {

// A registry key of this test only, removed again in both views.
class ScratchKey {
  public:
    // The name holds only the process id, so the tests of one process share it. Dropping the key
    // here as well as at the end lets each test begin without it, whatever an earlier one left
    // behind.
    ScratchKey(HKEY root, std::string name) : root_(root), name_(std::move(name)) { Drop(); }
    ~ScratchKey() { Drop(); }
    const std::string& name() const { return name_; }

    // Opens the key if it is there and makes it otherwise, so a test may call this again for the
    // same key. `view` goes into the access flags and decides which registry view is meant. The
    // caller owns the handle; on failure the test is marked failed and the handle returned is
    // null.
    RegKey Create(REGSAM view) const {
        HKEY h = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root_, Widen(name_).c_str(), 0, nullptr, 0,
                                                   KEY_ALL_ACCESS | view, nullptr, &h, nullptr));
        return RegKey(h);
    }

  private:
    // Empties the key first, because RegDeleteKeyExW refuses a key that still has subkeys. The
    // handle lives only inside the `if`, so it is closed before the key itself is deleted. Results
    // are ignored on purpose: the key is often missing, as on the first call or when both views
    // show the same key and the first pass has removed it already.
    void Drop() const {
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            if (const RegKey key = Open(view))
                ::RegDeleteTreeW(key.get(), nullptr);
            ::RegDeleteKeyExW(root_, Widen(name_).c_str(), view, 0);
        }
    }
    // A key that is not there leaves `h` null, which Drop takes as nothing to empty.
    RegKey Open(REGSAM view) const {
        HKEY h = nullptr;
        ::RegOpenKeyExW(root_, Widen(name_).c_str(), 0, KEY_ALL_ACCESS | view, &h);
        return RegKey(h);
    }
    HKEY root_;
    std::string name_;
};

// The size is in bytes, not characters. The ASSERT leaves only this helper: the test that called
// it is marked failed but runs on.
void SetValue(const RegKey& key, const wchar_t* name, DWORD type, const void* data, size_t bytes) {
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.get(), name, 0, type,
                                              static_cast<const BYTE*>(data), DWORD(bytes)));
}

// A wchar_t is two bytes on Windows: L"abc" is stored as 8 bytes with its ending zero and as 6
// without. The registry keeps whatever size it is given, so a reader cannot count on the zero
// being there.
void SetText(const RegKey& key, const wchar_t* name, DWORD type, const std::wstring& text,
             bool withEndingZero = true) {
    SetValue(key, name, type, text.c_str(), (text.size() + (withEndingZero ? 1 : 0)) * 2);
}

// The process id keeps two test programs that run at the same time out of each other's keys.
std::string UniqueKeyName() {
    return "Software\\QuenlarTests\\" + std::to_string(::GetCurrentProcessId());
}

}  // namespace

// Only REG_SZ and REG_EXPAND_SZ count as text. Each other type stored here must be reported as
// WrongType, not turned into text, and a missing value must be told apart from a missing key.
TEST(Win32SystemRegistry, ReadsTextOfEveryStoredShape) {
    ScratchKey scratch(HKEY_CURRENT_USER, UniqueKeyName());
    {
        const RegKey key = scratch.Create(KEY_WOW64_32KEY);
        SetText(key, L"Plain", REG_SZ, L"C:\\Fonts\\");
        SetText(key, L"Expand", REG_EXPAND_SZ, L"%SystemRoot%\\Fonts");
        SetText(key, L"Cyrillic", REG_SZ, L"C:\\Шрифты");
        SetText(key, L"NoEndingZero", REG_SZ, L"abc", false);
        SetText(key, L"Empty", REG_SZ, L"");
        const DWORD number = 7;
        SetValue(key, L"Number", REG_DWORD, &number, sizeof number);
        SetValue(key, L"Binary", REG_BINARY, "ab", 2);
        // Five characters of two bytes each: a, zero, b, zero, and the zero that the compiler adds
        // to the literal, which ends the list.
        SetValue(key, L"Multi", REG_MULTI_SZ, L"a\0b\0", 10);
    }
    struct Case {
        const char* value;
        RegText::Status status;
        const char* text;
    };
    const Case cases[] = {
        {"Plain", RegText::Ok, "C:\\Fonts\\"},           // trailing backslash kept
        {"Expand", RegText::Ok, "%SystemRoot%\\Fonts"},  // not expanded
        {"Cyrillic", RegText::Ok, "C:\\Шрифты"},
        {"NoEndingZero", RegText::Ok, "abc"},
        {"Empty", RegText::Ok, ""},
        {"Number", RegText::WrongType, ""},
        {"Binary", RegText::WrongType, ""},
        {"Multi", RegText::WrongType, ""},
        {"Missing", RegText::ValueMissing, ""},
    };
    Win32System sys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const RegText read = sys.ReadRegText(RegRoot::CurrentUser, scratch.name(), c.value);
        EXPECT_EQ(c.status, read.status);
        // The text is compared only for a successful read; for the failures the status alone is
        // checked.
        if (c.status == RegText::Ok) {
            EXPECT_EQ(c.text, read.value);
        }
    }
    EXPECT_EQ(RegText::KeyMissing,
              sys.ReadRegText(RegRoot::CurrentUser, scratch.name() + "\\Nowhere", "Plain").status);
}

// One Win32System does all the reads, so whatever it keeps from one read to the next must not hide
// a value or a key that was changed, deleted or made anew in between.
TEST(Win32SystemRegistry, KeptKeysStillGiveTheCurrentValue) {
    ScratchKey scratch(HKEY_CURRENT_USER, UniqueKeyName());
    Win32System sys;
    auto read = [&] { return sys.ReadRegText(RegRoot::CurrentUser, scratch.name(), "Fonts"); };
    EXPECT_EQ(RegText::KeyMissing, read().status);
    // The handle from Create is a temporary that closes at the end of the statement, so the test
    // holds no handle of its own when the key is deleted further down.
    SetText(scratch.Create(KEY_WOW64_32KEY), L"Fonts", REG_SZ, L"first");
    EXPECT_EQ("first", read().value);  // created after a failed read
    SetText(scratch.Create(KEY_WOW64_32KEY), L"Fonts", REG_SZ, L"second");
    EXPECT_EQ("second", read().value);
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegDeleteKeyValueW(HKEY_CURRENT_USER, Widen(scratch.name()).c_str(), L"Fonts"));
    // The key still stands, only its value is gone, hence ValueMissing and not KeyMissing.
    EXPECT_EQ(RegText::ValueMissing, read().status);
    // Deleted and made anew between two reads.
    ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteKeyExW(HKEY_CURRENT_USER, Widen(scratch.name()).c_str(),
                                               KEY_WOW64_32KEY, 0));
    // Which failure is reported for a key deleted behind the service's back is left open; it must
    // only not be Ok with the old text.
    EXPECT_NE(RegText::Ok, read().status);
    // This makes a new key under the old name. A handle to the deleted key stays dead even now, so
    // the read can succeed only if the service opens the name again.
    SetText(scratch.Create(KEY_WOW64_32KEY), L"Fonts", REG_SZ, L"third");
    const RegText third = read();
    EXPECT_EQ(RegText::Ok, third.status);
    EXPECT_EQ("third", third.value);
}

// The test uses HKEY_LOCAL_MACHINE because its Software branch is kept apart for 32-bit and 64-bit
// programs, while that of HKEY_CURRENT_USER is one for both. Writing there needs administrator
// rights.
TEST(Win32SystemRegistry, SeesTheThirtyTwoBitViewOnly) {
    ScratchKey scratch(HKEY_LOCAL_MACHINE, UniqueKeyName());
    SetText(scratch.Create(KEY_WOW64_64KEY), L"View", REG_SZ, L"64");
    Win32System sys;
    // Present in the 64-bit view alone: the shipping 32-bit program would not find it.
    EXPECT_EQ(RegText::KeyMissing,
              sys.ReadRegText(RegRoot::LocalMachine, scratch.name(), "View").status);

    {
        const RegKey key = scratch.Create(KEY_WOW64_32KEY);
        SetText(key, L"View", REG_SZ, L"32");
        HKEY h = nullptr;
        // Made relative to `key`, so the subkey lands in the 32-bit view with it. Its Cyrillic
        // name also checks that ListSubkeys converts names to the encoding used by the program's
        // strings.
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(key.get(), L"Квенлар", 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &h, nullptr));
        const RegKey child(h);
    }
    const RegText read = sys.ReadRegText(RegRoot::LocalMachine, scratch.name(), "View");
    EXPECT_EQ(RegText::Ok, read.status);
    EXPECT_EQ("32", read.value);
    EXPECT_EQ(std::vector<std::string>{"Квенлар"},
              sys.ListSubkeys(RegRoot::LocalMachine, scratch.name()));
    // A key that is not there gives no list at all, which differs from the empty list of a key
    // without subkeys.
    EXPECT_FALSE(sys.ListSubkeys(RegRoot::LocalMachine, scratch.name() + "\\Nowhere"));
}

TEST(Win32SystemRegistry, ShellFolderLookupFailsOnAValueOfAnotherType) {
    // GetShellFolder reads a fixed key, so the fault is planted in a scratch key and read the
    // same way the lookup does.
    ScratchKey scratch(HKEY_CURRENT_USER, UniqueKeyName());
    const DWORD number = 1;
    SetValue(scratch.Create(KEY_WOW64_32KEY), L"Fonts", REG_DWORD, &number, sizeof number);
    Win32System sys;
    EXPECT_EQ(RegText::WrongType,
              sys.ReadRegText(RegRoot::CurrentUser, scratch.name(), "Fonts").status);
}

// Both system calls return the length without the ending zero, so `w` and `s` cut the path exactly
// out of the buffer. The buffer is used twice, which works because each path is narrowed into a
// string of its own before the next call.
TEST(Win32SystemFolders, MatchTheSystemAndExpandIntoMacros) {
    wchar_t buffer[MAX_PATH];
    Win32System sys;
    const UINT w = ::GetWindowsDirectoryW(buffer, MAX_PATH);
    EXPECT_EQ(Narrow(std::wstring_view(buffer, w)), sys.WindowsFolder());
    const UINT s = ::GetSystemDirectoryW(buffer, MAX_PATH);
    const std::string system = Narrow(std::wstring_view(buffer, s));
    EXPECT_EQ(system, sys.SystemFolder());
    EXPECT_EQ(system + "\\x", ExpandPathMacros(sys, "%System32%\\x"));
    EXPECT_TRUE(DirExistsQuiet(sys, ExpandPathMacros(sys, "%Fonts%")));
}

TEST(Win32SystemSearch, FindsFilesOfEveryKindAndFolders) {
    ScratchFolder dir;
    WriteFileBytes(dir / "plain.txt", "12345");
    // Given the hidden, system and read-only attributes next, to show that the search skips none
    // of them. They are set back to normal at the end of the test, as Windows does not delete a
    // read-only file.
    WriteFileBytes(dir / "hidden.txt", "");
    ::SetFileAttributesW(Widen(dir / "hidden.txt").c_str(),
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    MakeFolders(dir / "Папка");
    Win32System sys;

    const auto plain = sys.FindFirst(dir / "plain.txt");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isFolder);
    EXPECT_EQ(5u, plain->size);
    EXPECT_TRUE(sys.FindFirst(dir / "hidden.txt"));
    // The path has no wildcard, so the search finds the folder itself, not what is in it.
    const auto folder = sys.FindFirst(dir / "Папка");
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isFolder);
    EXPECT_FALSE(sys.FindFirst(dir / "missing.txt"));

    // The quiet tests tell files and folders apart: an existing folder is no file, and an existing
    // file is no folder.
    EXPECT_TRUE(FileExistsQuiet(sys, dir / "hidden.txt"));
    EXPECT_FALSE(FileExistsQuiet(sys, dir / "Папка"));
    EXPECT_TRUE(DirExistsQuiet(sys, dir / "Папка"));
    EXPECT_FALSE(DirExistsQuiet(sys, dir / "plain.txt"));
    EXPECT_EQ(5, FileSizeOf(sys, dir / "plain.txt"));
    ::SetFileAttributesW(Widen(dir / "hidden.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32SystemErrorMode, QuietTestsPutThePreviousModeBack) {
    Win32System sys;
    ScratchFolder dir;
    // SetErrorMode returns the mode it replaces. The test sets a mode of its own, runs the quiet
    // test, then puts `before` back; what that last call returns is the mode the quiet test left,
    // which must still be the test's own.
    const UINT before = ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    DirExistsQuiet(sys, dir.path());
    EXPECT_EQ(UINT(SEM_NOGPFAULTERRORBOX), ::SetErrorMode(before));
    ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    FileExistsQuiet(sys, dir / "nothing");
    EXPECT_EQ(UINT(SEM_NOGPFAULTERRORBOX), ::SetErrorMode(before));
    // The service hands back what was set before, as the quiet tests rely on.
    EXPECT_EQ(before, sys.SetErrorMode(kFailCriticalErrors));
    // Only the one flag is compared, so other bits that the system may report along with it do not
    // fail the test.
    EXPECT_EQ(kFailCriticalErrors, sys.SetErrorMode(before) & kFailCriticalErrors);
}

TEST(Win32SystemFiles, OpenModesShareAsTheRunNeeds) {
    ScratchFolder dir;
    const std::string path = dir / "Файл.bin";
    Win32System sys;
    {
        // The block closes the file at its end; while it is open with no sharing, the opening for
        // reading below could not succeed.
        auto created = sys.CreateExclusive(path);
        ASSERT_TRUE(created);
        // Shared with nobody: no one else may even read it meanwhile.
        const FileHandle other(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        EXPECT_FALSE(other);
        EXPECT_EQ(10, created->Write("0123456789", 10));
    }
    EXPECT_EQ(std::vector<std::string>{"Файл.bin"}, ListFolder(dir.path()));
    {
        auto reader = sys.OpenForReading(path, OthersMay::ReadAndWrite);
        ASSERT_TRUE(reader);
        // Others may read and write while the archive is open.
        const FileHandle other(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(other);
        // The file holds the ten digits written above. After Seek(7) only 10 - 7 = 3 bytes are
        // left, so asking for 16 gives "789".
        EXPECT_EQ(10, reader->Size());
        char buffer[16];
        ASSERT_TRUE(reader->Seek(7));
        EXPECT_EQ(3, reader->Read(buffer, 16));  // a short read at the end reports its count
        EXPECT_EQ("789", std::string(buffer, 3));
        EXPECT_TRUE(reader->Seek(100));  // beyond the end is allowed; reading then gives 0
        EXPECT_EQ(0, reader->Read(buffer, 4));
        EXPECT_FALSE(reader->Seek(-1));
        // The file was opened for reading only, so a write through it fails with -1 and not with a
        // count of 0.
        EXPECT_EQ(-1, reader->Write("x", 1));
    }
    {
        // Opening keeps the ten old bytes, and writing starts at the first. "abc" covers three of
        // them and Truncate cuts the file at the current position, 3; without that cut the file
        // would read "abc3456789".
        auto writer = sys.OpenExistingForWriting(path);
        ASSERT_TRUE(writer);
        EXPECT_EQ(3, writer->Write("abc", 3));
        EXPECT_TRUE(writer->Truncate());
    }
    EXPECT_EQ("abc", ReadFileBytes(path));
    EXPECT_FALSE(sys.OpenExistingForWriting(dir / "missing.bin"));
    EXPECT_FALSE(sys.OpenForReading(dir / "missing.bin", OthersMay::ReadAndWrite));

    ::SetFileAttributesW(Widen(path).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    // Windows refuses to delete a read-only file, so the attributes have to be made normal first.
    // The check after that looks at three flags only, since others, such as the archive flag, may
    // remain.
    EXPECT_FALSE(sys.DeleteFile(path));
    EXPECT_TRUE(sys.SetNormalAttributes(path));
    EXPECT_EQ(0u, Attributes(path) &
                      (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_TRUE(sys.DeleteFile(path));
    EXPECT_FALSE(Exists(path));
}

// A name the folder's users made a hard link must not lead the write to the other file, whether
// the name is opened by its path or inside the run's open folder (as the run opens a held
// target); a file whose other name is gone again is plain once more.
TEST(Win32SystemFiles, WritingInPlaceRefusesAFileThatAnotherNameReaches) {
    // Both ways of opening go through the same steps, each in a fresh folder, so that neither
    // overload can lack the check that the other has.
    for (const bool inFolder : {false, true}) {
        SCOPED_TRACE(inFolder ? "inside the open folder" : "by path");
        ScratchFolder dir;
        Win32System sys;
        const auto folder = sys.OpenFolder(dir.path());
        ASSERT_TRUE(folder);
        const auto open = [&](const std::string& name) {
            return inFolder ? sys.OpenExistingForWriting(*folder, name)
                            : sys.OpenExistingForWriting(dir / name);
        };
        const std::string outside = dir / "outside.bin";
        WriteFileBytes(outside, "outside");
        ASSERT_TRUE(
            ::CreateHardLinkW(Widen(dir / "Ссылка.bin").c_str(), Widen(outside).c_str(), nullptr));
        // The two names are equal: the number of links belongs to the file and not to a name, so
        // the first name is refused just like the link. The content is compared afterwards because
        // a refused opening must not have emptied the file.
        EXPECT_FALSE(open("Ссылка.bin"));
        EXPECT_FALSE(open("outside.bin"));
        EXPECT_EQ("outside", ReadFileBytes(outside));

        ASSERT_TRUE(::DeleteFileW(Widen(outside).c_str()));
        // With the other name deleted the file has one link left, and the same name that was
        // refused above now opens.
        auto writer = open("Ссылка.bin");
        ASSERT_TRUE(writer);
        EXPECT_EQ(3, writer->Write("new", 3));
    }
}

TEST(Win32SystemFolders, CreatesOneLevelAtATime) {
    ScratchFolder dir;
    Win32System sys;
    // Folder "a" does not exist, and CreateFolder makes only the last part of a path.
    EXPECT_FALSE(sys.CreateFolder(dir / "a\\b"));
    EXPECT_TRUE(sys.CreateFolder(dir / "Ї"));
    EXPECT_TRUE(sys.IsFolder(dir / "Ї"));
    // A folder that is there already counts as a failure here, so a caller that only needs it to
    // exist has to ask IsFolder too.
    EXPECT_FALSE(sys.CreateFolder(dir / "Ї"));
    // ForceFolders builds on it from the top down.
    EXPECT_TRUE(ForceFolders(sys, dir / "x\\y\\z"));
    EXPECT_TRUE(sys.IsFolder(dir / "x\\y\\z"));
}

// Follows a staged file through its whole life on one handle: made new and hidden, written,
// flushed, moved over the target, its attributes reset, written once more and closed. The handle
// shares with nobody, so no other program can get in between two of these steps.
TEST(Win32SystemFiles, StagedFileIsNewAndHiddenAndTakesTheTargetsPlaceThroughItsHandle) {
    ScratchFolder dir;
    Win32System sys;
    const std::string staged = dir / "~staged.tmp";
    const std::string target = dir / "Цель.bin";
    WriteFileBytes(target, "old content");
    const auto folder = sys.OpenFolder(dir.path());
    ASSERT_TRUE(folder);
    auto file = sys.CreateStaged(*folder, "~staged.tmp", StagedAccess::Guarded);
    ASSERT_TRUE(file);
    EXPECT_FALSE(sys.CreateStaged(*folder, "~staged.tmp",
                                  StagedAccess::Guarded));  // never over a file that is there
    EXPECT_EQ(3, file->Write("new", 3));
    EXPECT_TRUE(file->Flush());
    EXPECT_NE(0u, Attributes(staged) & FILE_ATTRIBUTE_HIDDEN);
    // Nobody can open it meanwhile, as a virus scanner would a closed file.
    EXPECT_FALSE(FileHandle(::CreateFileW(Widen(staged).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr)));

    // Hidden up to the move, so that a run ended before leaves a leftover; its attributes are
    // reset through the handle once it stands in the target's place.
    EXPECT_EQ(SysStagedFile::Move::Moved, file->MoveReplacing("Цель.bin"));
    // Still open, under its new name.
    EXPECT_EQ(std::vector<std::string>{"Цель.bin"}, ListFolder(dir.path()));
    EXPECT_NE(0u, Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(file->ResetAttributes());
    EXPECT_EQ(0u, Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
    // The move changed the name but neither the handle nor its position, so this byte goes after
    // the three written before it and the target ends as "new!".
    EXPECT_EQ(1, file->Write("!", 1));
    EXPECT_TRUE(file->Close());
    // A second Close reports failure, as the first one has already given the handle up.
    EXPECT_FALSE(file->Close());
    EXPECT_EQ("new!", ReadFileBytes(target));
    EXPECT_EQ(0u, Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
}

TEST(Win32SystemFiles, StagedFileDeletesItselfThroughItsHandle) {
    ScratchFolder dir;
    Win32System sys;
    const auto folder = sys.OpenFolder(dir.path());
    ASSERT_TRUE(folder);
    auto file = sys.CreateStaged(*folder, "~staged.tmp", StagedAccess::Guarded);
    ASSERT_TRUE(file);
    EXPECT_EQ(4, file->Write("half", 4));
    // The file is only sure to be gone once its last handle is closed, so the folder is listed
    // after Close and not before.
    EXPECT_TRUE(file->Delete());
    EXPECT_TRUE(file->Close());
    EXPECT_TRUE(ListFolder(dir.path()).empty());
}

// The keyed run's copy of a checked archive: in the Windows folder's Temp whatever TMP says
// (the user's environment may name a share), hidden, opened by nobody else while the run holds
// it, and gone when it is closed.
TEST(Win32SystemFiles, PrivateFileIsHeldAloneInTheWindowsTempAndGoesWhenClosed) {
    ScratchFolder dir;
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
    const std::string temp = Narrow(windows) + "\\Temp";
    // Temp holds files of other programs too. The private files do not tell their names, so they
    // are found by comparing this list with a later one.
    const std::vector<std::string> before = ListFolder(temp);
    wchar_t previous[MAX_PATH + 1] = {};
    // The result is 0 when TMP is not set; the variable is then removed again instead of being
    // left with an empty value.
    const DWORD had = ::GetEnvironmentVariableW(L"TMP", previous, MAX_PATH + 1);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", Widen(dir.path()).c_str()));
    Win32System sys;
    auto file = sys.CreatePrivateFile();
    auto second = sys.CreatePrivateFile();
    ::SetEnvironmentVariableW(L"TMP", had ? previous : nullptr);
    // TMP has been put back before the first ASSERT that could end the test, so a failure here
    // does not leave the changed variable to the tests that follow.
    ASSERT_TRUE(file);
    ASSERT_TRUE(second);
    EXPECT_TRUE(ListFolder(dir.path()).empty()) << "made where TMP points";
    std::vector<std::string> names;
    for (const std::string& name : ListFolder(temp))
        if (std::find(before.begin(), before.end(), name) == before.end())
            names.push_back(name);
    ASSERT_EQ(2u, names.size());
    EXPECT_NE(names[0], names[1]);
    const std::string path = temp + "\\" + names[0];
    EXPECT_NE(0u, Attributes(path) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(FileHandle(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr)));
    EXPECT_EQ(6, file->Write("signed", 6));
    char back[6] = {};
    // Reading and writing share one position, which stands at 6 after the write; without going
    // back to 0 the read would find nothing.
    EXPECT_TRUE(file->Seek(0));
    EXPECT_EQ(6, file->Read(back, 6));
    EXPECT_EQ("signed", std::string(back, 6));
    // Destroying the object is all that is needed for the file to go; no deletion is asked for.
    // This also holds for the second file, which was never written to.
    file.reset();
    second.reset();
    for (const std::string& name : names)
        EXPECT_FALSE(sys.FindFirst(temp + "\\" + name)) << name << " is left";
}

// Leftovers of ended runs are hidden; a visible file or a folder of that name is the user's.
TEST(Win32SystemFiles, DeletesOnlyHiddenFilesInsideAFolder) {
    ScratchFolder dir;
    Win32System sys;
    WriteFileBytes(dir / "left.tmp", "half");
    ::SetFileAttributesW(Widen(dir / "left.tmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteFileBytes(dir / "mine.tmp", "mine");
    MakeFolders(dir / "folder.tmp");
    ::SetFileAttributesW(Widen(dir / "folder.tmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
    const auto folder = sys.OpenFolder(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(sys.DeleteHiddenIn(*folder, "left.tmp"));
    EXPECT_FALSE(sys.DeleteHiddenIn(*folder, "mine.tmp"));
    // This folder is hidden as well, so the attribute alone is not enough: the name must also
    // belong to a file.
    EXPECT_FALSE(sys.DeleteHiddenIn(*folder, "folder.tmp"));
    EXPECT_FALSE(sys.DeleteHiddenIn(*folder, "missing.tmp"));
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"folder.tmp", "mine.tmp"}));
}

// The run needs to know why a move failed: TargetInUse means that a program holds the target open,
// Refused that the move is not possible for another reason. One staged file is used for all the
// cases, which shows that a failed move leaves it open and ready for another try.
TEST(Win32SystemFiles, StagedMoveTellsATargetInUseFromARefusal) {
    ScratchFolder dir;
    Win32System sys;
    const std::string staged = dir / "~staged.tmp";
    const std::string target = dir / "target.bin";
    using Move = SysStagedFile::Move;
    struct Case {
        const char* what;
        // A function and not a handle, because the target is made anew for each case and can be
        // opened only after that.
        std::function<FileHandle()> hold;  // what the target is while the move is tried
        bool folder;
        Move expected;
    };
    const auto holdWith = [&](DWORD share) {
        // `share` is copied, since the parameter is gone by the time the function runs; `target`
        // outlives the cases and is taken by reference.
        return [&target, share] {
            return FileHandle(::CreateFileW(Widen(target).c_str(), GENERIC_READ, share, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
        };
    };
    // Replacing a file needs the right to delete it, and Windows denies that while someone has it
    // open without FILE_SHARE_DELETE. Sharing for reading and writing therefore blocks the move
    // just as no sharing does.
    const Case cases[] = {
        {"held open without delete sharing", holdWith(FILE_SHARE_READ | FILE_SHARE_WRITE), false,
         Move::TargetInUse},
        {"held open with no sharing", holdWith(0), false, Move::TargetInUse},
        {"a folder", [] { return FileHandle(); }, true, Move::Refused},
    };
    const auto folder = sys.OpenFolder(dir.path());
    ASSERT_TRUE(folder);
    auto file = sys.CreateStaged(*folder, "~staged.tmp", StagedAccess::Guarded);
    ASSERT_TRUE(file);
    ASSERT_EQ(3, file->Write("new", 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(target);
        if (c.folder) {
            MakeFolders(target);
        } else {
            WriteFileBytes(target, "old");
        }
        {
            // Closed at the end of the block: with no sharing, the handle would keep the test
            // itself from reading the target below and from removing it for the next case.
            const FileHandle held = c.hold();
            EXPECT_EQ(c.expected, file->MoveReplacing("target.bin"));
        }
        EXPECT_EQ((std::vector<std::string>{"target.bin", "~staged.tmp"}), ListFolder(dir.path()));
        if (!c.folder) {
            EXPECT_EQ("old", ReadFileBytes(target));
        }
    }
    // A read-only file gives way once its attributes are normal, as the run makes them.
    RemoveTree(target);
    WriteFileBytes(target, "old");
    ::SetFileAttributesW(Widen(target).c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    Move move = file->MoveReplacing("target.bin");
    // Whether a read-only target is replaced straight away is left open. If it is not, the answer
    // must be Refused and not TargetInUse, and the second try must succeed after the attributes
    // are made normal.
    if (move != Move::Moved) {
        EXPECT_EQ(Move::Refused, move);
        EXPECT_TRUE(sys.SetNormalAttributes(target));
        move = file->MoveReplacing("target.bin");
    }
    EXPECT_EQ(Move::Moved, move);
    EXPECT_TRUE(file->Close());
    EXPECT_EQ("new", ReadFileBytes(target));
    EXPECT_FALSE(Exists(staged));
}

// The archive is read so that nobody may write it meanwhile; a file that a program is writing
// already cannot be opened that way, only shared.
TEST(Win32SystemFiles, ReadingThatLetsOthersOnlyRead) {
    ScratchFolder dir;
    Win32System sys;
    const std::string path = dir / "ProgramFiles.dt";
    WriteFileBytes(path, "archive");
    // This opening itself allows others to read and write, so whether it succeeds depends only on
    // what the service's handle permits.
    const auto openForWriting = [&] {
        return FileHandle(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    };
    {
        const auto guarded = sys.OpenForReading(path, OthersMay::OnlyRead);
        ASSERT_TRUE(guarded);
        EXPECT_FALSE(openForWriting());
        EXPECT_TRUE(sys.OpenForReading(path, OthersMay::OnlyRead));  // others may still read
        const int64_t written = guarded->LastWriteTime();
        EXPECT_GT(written, 0);
        EXPECT_EQ(written, guarded->LastWriteTime());
    }
    const FileHandle writer = openForWriting();
    ASSERT_TRUE(writer);
    // Sharing is checked in both directions: a handle that allows no writers cannot be opened
    // while a writer is there already, even though that writer shares everything needed.
    EXPECT_FALSE(sys.OpenForReading(path, OthersMay::OnlyRead));
    const auto shared = sys.OpenForReading(path, OthersMay::ReadAndWrite);
    ASSERT_TRUE(shared);
    // Taken through a handle that stays open during the write, so the later call has to ask the
    // file again and not repeat what was known at opening.
    const int64_t before = shared->LastWriteTime();
    // Written a moment later, by the other program.
    ::Sleep(20);
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(writer.get(), "A", 1, &done, nullptr));
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    // The time is set by hand because Windows may put off updating it after a write until the
    // handle is closed, and `writer` is still open. The pause before it makes the new time differ
    // from the old one.
    ASSERT_TRUE(::SetFileTime(writer.get(), nullptr, nullptr, &now));
    EXPECT_NE(before, shared->LastWriteTime());
}
