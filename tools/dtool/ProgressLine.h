#pragma once
// A one-line progress display redrawn in place on a terminal, at most a few times a second.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "ArchiveWriter.h"

class ProgressLine {
  public:
    // Packs with less content than this finish too fast for a display to help.
    static constexpr int64_t kLargePack = int64_t{32} << 20;

    // Shows nothing unless `enabled`.
    ProgressLine(std::FILE* terminal, bool enabled) : out_(terminal), enabled_(enabled) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Update(const archive::PackProgress& progress);
    // Removes the line, so that what is printed next starts on a clean line.
    void Clear();

  private:
    std::FILE* out_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};
