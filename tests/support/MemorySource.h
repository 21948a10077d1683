#pragma once
// A ByteSource over bytes in memory: hands them over in pieces of at most `piece` bytes, as a
// file or a network may, and fails every read from byte `failAt` on.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "ByteSource.h"

class MemorySource : public ByteSource {
  public:
    static constexpr size_t kNever = std::numeric_limits<size_t>::max();

    explicit MemorySource(std::string bytes, size_t piece = kNever, size_t failAt = kNever)
        : bytes_(std::move(bytes)), piece_(piece), failAt_(failAt) {}

    int64_t Read(void* buffer, int64_t size) override {
        if (position_ >= failAt_) {
            return -1;
        }
        const size_t count =
            std::min({size_t(size), piece_, bytes_.size() - position_, failAt_ - position_});
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return int64_t(count);
    }

    size_t Position() const { return position_; }

  private:
    std::string bytes_;
    size_t piece_;
    size_t failAt_;
    size_t position_ = 0;
};
