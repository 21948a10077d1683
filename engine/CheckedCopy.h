#pragma once
// A sealed archive copied, while it is checked, into a file of the run's own that nobody else
// may open. A keyed run applies the copy: what it writes is what the check read, byte for
// byte, also where the storage serves other bytes on a second read (a file server that keeps
// no lock, or one that lies about what it holds).

#include "SystemServices.h"

class CheckedCopy final : public SysFile {
  public:
    // Both stay the caller's and must outlive this object.
    CheckedCopy(SysFile& source, SysFile& copy) : source_(source), copy_(copy) {}

    // Reads from the source; every byte read is written at its own position in the copy, so
    // that a position read twice holds what was read last.
    int64_t Read(void* buffer, int64_t size) override;
    bool Seek(int64_t position) override;
    int64_t Size() override { return source_.Size(); }
    int64_t LastWriteTime() override { return source_.LastWriteTime(); }
    // The source is only read.
    int64_t Write(const void*, int64_t) override { return -1; }
    bool Truncate() override { return false; }
    bool Flush() override { return false; }
    bool Close() override { return false; }

    // True when the copy holds `size` bytes and every one of them was read from the start on
    // without a gap, each written where it was read.
    bool Complete(int64_t size) const;

  private:
    SysFile& source_;
    SysFile& copy_;
    int64_t position_ = 0;
    int64_t filled_ = 0;  // the copy holds what was read at 0 .. filled_ - 1
    bool failed_ = false;
};
