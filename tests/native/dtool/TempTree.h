/*
 * Gives each test its own folder under the system's temporary directory, made by the constructor
 * and deleted by the destructor. The methods take paths relative to that root as UTF-8 and pass
 * them through Native before touching the disk. Failures of the filesystem calls throw, except
 * during the destructor's removal.
 */
#pragma once
// A scratch folder on the real disk for the writer's tests, removed with everything in it.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

class TempTree {
  public:
    TempTree() {
        static std::atomic<int> counter{0};
        // The process id keeps test programs running side by side apart, and the counter separates
        // trees within one process.
        root_ = std::filesystem::temp_directory_path() /
                ("dtool-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Process ids get reused, so a folder left by a killed run could bear this name; its files
        // must not show up in the new tree.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TempTree() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, since an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The absolute UTF-8 path of `relative` (forward slashes).
    std::string Path(const std::string& relative = "") const {
        const std::u8string s = (root_ / Native(relative)).u8string();
        return std::string(s.begin(), s.end());
    }

    // Creates the file with its missing folders.
    void Write(const std::string& relative, const std::string& content) const {
        const std::filesystem::path p = root_ / Native(relative);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

    void MakeFolder(const std::string& relative) const {
        std::filesystem::create_directories(root_ / Native(relative));
    }

    std::string Read(const std::string& relative) const {
        // A file that cannot be opened reads as an empty string; Exists tells the two apart.
        std::ifstream in(root_ / Native(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(root_ / Native(relative));
    }

    // Names of the entries directly in a folder, sorted.
    std::vector<std::string> Names(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root_ / Native(relative))) {
            const std::u8string s = e.path().filename().u8string();
            names.emplace_back(s.begin(), s.end());
        }
        // directory_iterator promises no order, so sorting lets tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    static std::filesystem::path Native(const std::string& utf8) {
        // A char8_t string is taken as UTF-8, whereas a plain char string would be read in the
        // platform's narrow encoding.
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }
    std::filesystem::path root_;
};
