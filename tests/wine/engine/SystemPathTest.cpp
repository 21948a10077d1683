// Paths as the system calls get them: the prefix that lifts the length limit, added to
// absolute paths alone, after the system's own normalisation.

#include <gtest/gtest.h>

#include "Global.h"
#include "PathParts.h"
#include "PathPartsCases.h"
#include "SystemPath.h"
#include "Win32System.h"
#include "WineFiles.h"

#include <windows.h>

#include "WideText.h"

// windows.h renames DeleteFile; the services keep their own name.
#undef DeleteFile

namespace {

TEST(SystemPath, PrefixesAbsolutePathsOnlyAfterNormalisingThem) {
    const struct {
        const char* path;
        const wchar_t* system;
        const wchar_t* kernel;
    } cases[] = {
        {"C:\\Program Files\\Квенлар\\quenlar.exe",
         L"\\\\?\\C:\\Program Files\\Квенлар\\quenlar.exe",
         L"\\??\\C:\\Program Files\\Квенлар\\quenlar.exe"},
        {"C:\\a\\..\\b\\.\\c. ", L"\\\\?\\C:\\b\\c", L"\\??\\C:\\b\\c"},
        {"c:/x/y", L"\\\\?\\c:\\x\\y", L"\\??\\c:\\x\\y"},
        {"C:\\dir\\", L"\\\\?\\C:\\dir\\", L"\\??\\C:\\dir\\"},
        {"\\\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x", L"\\??\\UNC\\server\\share\\x"},
        {"//server/share/x/../y", L"\\\\?\\UNC\\server\\share\\y", L"\\??\\UNC\\server\\share\\y"},
        // Already in the form the system takes without a limit: as it is.
        {"\\\\?\\C:\\x\\..\\y", L"\\\\?\\C:\\x\\..\\y", L"\\??\\C:\\x\\..\\y"},
        {"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share", L"\\??\\UNC\\server\\share"},
        {"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x", L"\\??\\pipe\\x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(std::wstring(c.system), SystemPath(c.path));
        EXPECT_EQ(std::wstring(c.kernel), KernelPath(c.path));
    }
    // Relative ones depend on the current folder: the system makes of them what it always has.
    for (const char* relative : {"rel\\x", "C:rel", "\\rooted", "", "x. "}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(Widen(relative), SystemPath(relative));
    }
    wchar_t current[MAX_PATH];
    const DWORD n = ::GetCurrentDirectoryW(MAX_PATH, current);
    ASSERT_GT(n, 0u);
    std::wstring folder(current, n);
    if (folder.back() != L'\\')
        folder += L'\\';
    EXPECT_EQ(L"\\??\\" + folder + L"rel\\x", KernelPath("rel\\x"));
}

// The run names a file inside its folder's handle by the names a path would reach, so the
// engine's own taking apart must agree with the system's on every rule it copies.
TEST(SystemPath, TakingAPathApartAgreesWithTheSystem) {
    for (const PathPartsCase& c : kPathPartsCases) {
        if (c.resolved) {
            SCOPED_TRACE(c.path);
            EXPECT_EQ(Narrow(FullPath(Widen(c.path))), c.resolved);
        }
    }
}

// A relative path starts from the current folder, or from the drive's, as the system starts
// it. (A current folder whose own name ends in dots or a blank, which only a "\\?\" path can
// make, Wine does not take; the native test shows that such a name is kept as it stands.)
TEST(SystemPath, RelativePathsStartWhereTheSystemStartsThem) {
    ScratchFolder dir;
    wchar_t saved[MAX_PATH];
    const DWORD savedLength = ::GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_GT(savedLength, 0u);
    Win32System sys;
    for (const char* name : {"plain", "Квенлар 2"}) {
        SCOPED_TRACE(name);
        const std::string folder = dir / name;
        MakeFolders(folder);
        ASSERT_TRUE(::SetCurrentDirectoryW(Widen(folder + "\\").c_str()));
        const std::string drive = folder.substr(0, 2);
        for (const std::string& path :
             {std::string("x"), std::string("a..\\b/c. "), std::string("..\\x"), std::string("\\x"),
              std::string("sub\\"), drive + "x"}) {
            SCOPED_TRACE(path);
            const auto parts = PartsFrom(sys.CurrentFolder(DriveOf(path)), path);
            ASSERT_TRUE(parts.has_value());
            EXPECT_EQ(AsSystemWritesIt(*parts), Narrow(FullPath(Widen(path))));
        }
    }
    ::SetCurrentDirectoryW(std::wstring(saved, savedLength).c_str());
}

// Wine sets no limit of 260 characters, so this shows the files and folders of such a path
// being handled, not the limit being lifted.
TEST(SystemPath, FilesPastThreeHundredCharactersAreHandledWhole) {
    ScratchFolder dir;
    std::string deep = dir.path();
    for (const char* level :
         {"Первая папка с длинным именем для проверки путей",
          "second folder with a long name to pass the old limit",
          "третья папка, ещё длиннее, чтобы путь точно вышел за предел",
          "fourth folder of the deep path, with a name of some length", "fifth and last folder"}) {
        deep += "\\" + std::string(level);
    }
    Win32System sys;
    ASSERT_TRUE(EnsureFolder(sys, deep));
    const std::string target = deep + "\\quenlar-data-file-with-a-long-name.bin";
    ASSERT_GT(Widen(target).size(), 300u);
    const auto folder = sys.OpenFolder(deep);
    ASSERT_TRUE(folder);
    auto staged = sys.CreateStaged(*folder, "~upd\u2248.tmp", StagedAccess::Guarded);
    ASSERT_TRUE(staged);
    EXPECT_EQ(3, staged->Write("new", 3));
    EXPECT_TRUE(staged->Flush());
    EXPECT_EQ(SysStagedFile::Move::Moved,
              staged->MoveReplacing("quenlar-data-file-with-a-long-name.bin"));
    EXPECT_TRUE(staged->ResetAttributes());
    EXPECT_TRUE(staged->Close());
    EXPECT_TRUE(FileExistsQuiet(sys, target));
    EXPECT_EQ(3, sys.OpenForReading(target, OthersMay::OnlyRead)->Size());
    EXPECT_TRUE(sys.SetNormalAttributes(target));
    EXPECT_TRUE(sys.DeleteFile(target));
    EXPECT_FALSE(FileExistsQuiet(sys, target));
}

// Windows 10 lets a program past the limit in the calls that take no prefix only when its
// manifest says so.
TEST(SystemPath, BothProgramsDeclareTheyHandleLongPaths) {
    const std::vector<std::string> programs = {"dtool.exe", "Setup.exe"};
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::string path = OwnFolder() + "\\" + program;
        if (program == "Setup.exe" && !Exists(path))
            continue;  // a build without the wizard
        HMODULE module =
            ::LoadLibraryExW(Widen(path).c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module);
        const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_TRUE(found);
        const auto* bytes = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
        const std::string manifest(bytes, ::SizeofResource(module, found));
        ::FreeLibrary(module);
        EXPECT_NE(std::string::npos,
                  manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                "WindowsSettings\">true</longPathAware>"))
            << manifest;
    }
}

}  // namespace
