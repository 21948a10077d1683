/*
 * Overwrites an open file with new content in an order that protects the old bytes: the part
 * beyond the old end is written first, then the start, then any surplus is cut off. A full disk
 * therefore shows while the old content is still whole.
 */
#include "InPlaceWrite.h"

#include <algorithm>

InPlace FillInPlace(SysFile& source, int64_t from, SysFile& target, int64_t size,
                    ContentCopier& copier, const ContentCopier::Progress& progress) {
    const int64_t old = target.Size();
    if (old < 0) {
        return InPlace::WriteFailed;
    }
    // With 100 old bytes and a size of 250, kept is 100 and growth 150; with a size of 60, kept is
    // 60 and growth 0.
    const int64_t kept = std::min(old, size);  // what overwrites old bytes, needing no room
    const int64_t growth = size - kept;
    if (growth > 0) {
        if (!source.Seek(from + kept)) {
            return InPlace::ReadFailed;
        }
        if (!target.Seek(old)) {
            return InPlace::WriteFailed;
        }
        const ContentCopier::Result grown = copier.Copy(source, target, growth, progress);
        if (grown != ContentCopier::Copied) {
            // NoRoom promises a target back at its old length with its old bytes; if the cut
            // fails, the answer is WriteFailed.
            const bool whole = target.Seek(old) && target.Truncate();
            if (grown == ContentCopier::ReadFailed) {
                return InPlace::ReadFailed;
            }
            return whole ? InPlace::NoRoom : InPlace::WriteFailed;
        }
    }
    if (!source.Seek(from)) {
        return InPlace::ReadFailed;
    }
    if (!target.Seek(0)) {
        return InPlace::WriteFailed;
    }
    const auto afterGrowth = [&](int64_t copied) {
        if (progress) {
            progress(growth + copied);
        }
    };
    // From here old bytes are lost, so a failure leaves a mix.
    switch (copier.Copy(source, target, kept, afterGrowth)) {
        case ContentCopier::ReadFailed:
            return InPlace::ReadFailed;
        case ContentCopier::WriteFailed:
            return InPlace::WriteFailed;
        case ContentCopier::Copied:
            break;
    }
    // A longer old file keeps its tail otherwise.
    return target.Seek(size) && target.Truncate() ? InPlace::Written : InPlace::WriteFailed;
}
