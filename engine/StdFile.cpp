/*
 * Reads a regular file through std::ifstream behind the SysFile interface. The opening function
 * checks the path and takes the size once, and StdFile then keeps the stream and that size. Write
 * and Truncate report failure.
 */
#include "StdFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

class StdFile : public SysFile {
  public:
    StdFile(std::ifstream in, int64_t size) : in_(std::move(in)), size_(size) {}

    int64_t Read(void* buffer, int64_t size) override {
        if (size < 0)
            return -1;
        // A read cut short by the end leaves the stream failed, and the next would fail with it.
        // Of 10 bytes, a read of 16 returns 10 and the one after it 0.
        in_.clear();
        in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        return static_cast<int64_t>(in_.gcount());
    }
    int64_t Write(const void*, int64_t) override { return -1; }
    bool Seek(int64_t position) override {
        if (position < 0)
            return false;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(position));
        return static_cast<bool>(in_);
    }
    int64_t Size() override { return size_; }
    bool Truncate() override { return false; }
    int64_t LastWriteTime() override { return -1; }
    bool Flush() override { return true; }  // nothing written
    bool Close() override {
        in_.close();
        return true;
    }

  private:
    std::ifstream in_;
    int64_t size_;
};

}  // namespace

std::unique_ptr<SysFile> OpenStdFileForReading(const std::string& path) {
    // As a u8string the bytes are taken as UTF-8, whatever the system's narrow encoding is.
    const std::filesystem::path p(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(p, ec))
        return nullptr;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec)
        return nullptr;
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return nullptr;
    return std::make_unique<StdFile>(std::move(in), static_cast<int64_t>(size));
}
