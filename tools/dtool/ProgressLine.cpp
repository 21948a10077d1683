/*
 * Redraws the packing progress over itself from a carriage return, and blanks it out at the end.
 */
#include "ProgressLine.h"

void ProgressLine::Update(const archive::PackProgress& p) {
    if (!enabled_ || p.bytesTotal < kLargePack)
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool done = p.bytesDone == p.bytesTotal;
    // The first and the last state are drawn regardless of the 100 ms limit, so the line can reach
    // 100%.
    if (shown_ && !done && now - last_ < std::chrono::milliseconds(100))
        return;
    last_ = now;
    shown_ = true;
    const double mib = 1024.0 * 1024.0;
    // The trailing blanks cover the end of a longer line drawn before. bytesTotal is at least
    // kLargePack here, so the division meets no zero.
    std::fprintf(out_, "\rpacking: %d of %d files, %.1f of %.1f MiB (%d%%)   ", p.filesDone,
                 p.filesTotal, static_cast<double>(p.bytesDone) / mib,
                 static_cast<double>(p.bytesTotal) / mib,
                 static_cast<int>(p.bytesDone * 100 / p.bytesTotal));
    std::fflush(out_);
}

void ProgressLine::Clear() {
    if (!shown_)
        return;
    // Blanks instead of an escape sequence: the Windows console does not always take those.
    std::fprintf(out_, "\r%70s\r", "");
    std::fflush(out_);
    shown_ = false;
}
