/*
 * Read still hands back the source's bytes when the write into the copy fails; the failure is only
 * remembered, and Complete answers false because of it.
 */
#include "CheckedCopy.h"

int64_t CheckedCopy::Read(void* buffer, int64_t size) {
    const int64_t n = source_.Read(buffer, size);
    if (n < 0)
        return n;
    if (n > 0) {
        if (!copy_.Seek(position_) || copy_.Write(buffer, n) != n)
            failed_ = true;
        // With filled_ at 100, a read of 50 bytes at 80 raises it to 130, while one at 120 leaves
        // it at 100, since 100 to 119 would be a gap.
        if (position_ <= filled_ && position_ + n > filled_)
            filled_ = position_ + n;
    }
    position_ += n;
    return n;
}

bool CheckedCopy::Seek(int64_t position) {
    if (!source_.Seek(position))
        return false;
    position_ = position;
    return true;
}

bool CheckedCopy::Complete(int64_t size) const {
    return !failed_ && filled_ == size && copy_.Size() == size;
}
