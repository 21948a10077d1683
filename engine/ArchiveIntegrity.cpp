#include "ArchiveIntegrity.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "ArchiveFormat.h"
#include "ArchiveFormat2.h"
#include "ArchiveReader.h"
#include "HashKernel.h"
#include "SideThread.h"

namespace archive {

namespace {

const detail::HashKernel& PickKernel() {
#if defined(__i386__) || defined(__x86_64__)
    // Also false where the system does not keep the AVX registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return detail::kAvx2Kernel;
#endif
#if defined(__i386__)
    if (__builtin_cpu_supports("sse2"))
        return detail::kSse2Kernel;
#endif
    return detail::kPortableKernel;
}

const detail::HashKernel& Kernel() {
    static const detail::HashKernel& kernel = PickKernel();
    return kernel;
}

}  // namespace

Hash128::Hash128() : kernel_(&Kernel()), state_(kernel_->create()) {
    if (!state_)
        throw std::bad_alloc();
}

Hash128::~Hash128() {
    kernel_->destroy(state_);
}

void Hash128::Update(const void* data, size_t size) {
    kernel_->update(state_, data, size);
}

Hash128::Digest Hash128::Result() const {
    Digest digest;
    kernel_->digest(state_, digest.data());
    return digest;
}

namespace {

constexpr int64_t kSizeField = 16;  // within the trailer
constexpr int64_t kMarkField = 20;

bool TrailerMarked(const unsigned char* trailer, int64_t fileSize) {
    return DecodeInt32(trailer + kSizeField) == fileSize &&
           std::memcmp(trailer + kMarkField, kTrailerMark.data(), kTrailerMark.size()) == 0;
}

std::array<unsigned char, 4> DeclarationBytes() {
    std::array<unsigned char, 4> bytes;
    EncodeInt32(bytes.data(), kIntegrityDeclaration);
    return bytes;
}

}  // namespace

std::string IntegrityTrailer(const Hash128::Digest& digest, int64_t totalSize) {
    std::string trailer(reinterpret_cast<const char*>(digest.data()), digest.size());
    unsigned char size[4];
    EncodeInt32(size, static_cast<int32_t>(totalSize));
    trailer.append(reinterpret_cast<const char*>(size), 4);
    trailer += kTrailerMark;
    return trailer;
}

Declaration DeclaresIntegrity(SysFile& archive) {
    const int64_t size = archive.Size();
    if (size < 0)
        return Declaration::Unreadable;
    // Format 2's magic declares the record by itself. Format 1's word survives a cut inside
    // it: its first bytes still tell a cut archive.
    const std::array<unsigned char, 4> declaration = DeclarationBytes();
    const int64_t present = std::clamp<int64_t>(size, 0, kDeclarationPosition + 4);
    if (present > 0) {
        unsigned char head[kDeclarationPosition + 4];
        if (!archive.Seek(0) || ReadAll(archive, head, present) != ReadResult::Complete)
            return Declaration::Unreadable;
        if (present >= 4 && format2::HasMagic(head))
            return Declaration::Declared;
        const int64_t word = std::max<int64_t>(present - kDeclarationPosition, 0);
        if (word > 0 &&
            std::equal(head + kDeclarationPosition, head + present, declaration.begin()))
            return Declaration::Declared;
    }
    // The start says "not sealed": a trailer that cannot be read is a plain archive's last
    // bytes, whose entry tells its own read error.
    unsigned char trailer[kTrailerSize];
    return size >= kTrailerSize && archive.Seek(size - kTrailerSize) &&
                   ReadFully(archive, trailer, kTrailerSize) &&
                   (TrailerMarked(trailer, size) ||
                    format2::TrailerMarked(trailer, static_cast<uint64_t>(size)))
               ? Declaration::Declared
               : Declaration::None;
}

CheckOutcome CheckIntegrity(SysFile& archive, int64_t chunk,
                            const std::function<bool(int64_t)>& progress, const ChunkTap& tap) {
    const int64_t size = archive.Size();
    if (size < kDeclarationPosition + 4 + kTrailerSize || chunk < 1) {
        return CheckOutcome::Damaged;
    }
    // Format 1 stays below 2 GiB; only format 2 is worth reading past that.
    if (size > kMaxFileSize) {
        unsigned char magic[4];
        if (!archive.Seek(0) || !ReadFully(archive, magic, 4) || !format2::HasMagic(magic))
            return CheckOutcome::Damaged;
    }
    if (!archive.Seek(0))
        return CheckOutcome::Damaged;
    const int64_t body = size - kTrailerSize;
    // A tap (a slower hash) looks at one chunk on a second thread while the next is read and
    // hashed here, so each chunk has a buffer of its own for as long as the tap needs it.
    const auto bufferSize = static_cast<size_t>(std::min(chunk, size));
    std::vector<unsigned char> buffers[2];
    buffers[0].resize(bufferSize);
    if (tap)
        buffers[1].resize(bufferSize);
    // Declared after the buffers, so that a return waits for the tap before they go.
    std::optional<SideThread> tapping;
    if (tap)
        tapping.emplace();
    Hash128 hash;
    unsigned char head[kDeclarationPosition + 4];
    unsigned char trailer[kTrailerSize];
    int turn = 0;
    for (int64_t done = 0; done < size;) {
        std::vector<unsigned char>& buffer = buffers[turn];
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - done);
        const ReadResult read = ReadAll(archive, buffer.data(), n);
        if (read != ReadResult::Complete) {
            // What the tap threw on the chunk before comes first, as it would have in turn.
            if (tapping)
                tapping->Wait();
            return read == ReadResult::Ended ? CheckOutcome::Damaged : CheckOutcome::Unreadable;
        }
        const unsigned char* bytes = buffer.data();
        if (tapping) {
            tapping->Run([&tap, bytes, done, n] { tap(bytes, done, n); });
            turn ^= 1;
        }
        hash.Update(bytes, static_cast<size_t>(std::clamp<int64_t>(body - done, 0, n)));
        // The first bytes and the trailer may each straddle two chunks.
        for (int64_t at = done; at < std::min(done + n, kDeclarationPosition + 4); ++at) {
            head[at] = bytes[at - done];
        }
        for (int64_t at = std::max(done, body); at < done + n; ++at) {
            trailer[at - body] = bytes[at - done];
        }
        done += n;
        if (!progress(done)) {
            return CheckOutcome::Stopped;
        }
    }
    if (tapping)
        tapping->Wait();
    const Hash128::Digest digest = hash.Result();
    // The magic tells the layout, and so which trailer must be there.
    const bool marked =
        format2::HasMagic(head)
            ? size >= format2::kHeaderSize + format2::kTrailerSize &&
                  format2::TrailerMarked(trailer, static_cast<uint64_t>(size))
            : size <= kMaxFileSize &&
                  DecodeInt32(head + kDeclarationPosition) == kIntegrityDeclaration &&
                  TrailerMarked(trailer, size);
    const bool intact = marked && std::equal(digest.begin(), digest.end(), trailer);
    return intact ? CheckOutcome::Intact : CheckOutcome::Damaged;
}

Integrity InspectIntegrity(SysFile& archive, const ChunkTap& tap) {
    if (DeclaresIntegrity(archive) == Declaration::None)
        return Integrity::None;
    const CheckOutcome outcome = CheckIntegrity(
        archive, int64_t{4} << 20, [](int64_t) { return true; }, tap);
    return outcome == CheckOutcome::Intact ? Integrity::Intact : Integrity::Damaged;
}

}  // namespace archive
