#include "ArchiveIntegrity.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ArchiveFormat.h"
#include "ArchiveReader.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace archive {

struct Hash128::State {
    XXH3_state_t* xxh = XXH3_createState();
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { XXH3_freeState(xxh); }
};

Hash128::Hash128() : state_(std::make_unique<State>()) {
    if (!state_->xxh || XXH3_128bits_reset(state_->xxh) != XXH_OK)
        throw std::bad_alloc();
}

Hash128::~Hash128() = default;

void Hash128::Update(const void* data, size_t size) {
    XXH3_128bits_update(state_->xxh, data, size);
}

Hash128::Digest Hash128::Result() const {
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
    Digest digest;
    std::memcpy(digest.data(), canonical.digest, digest.size());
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

bool DeclaresIntegrity(SysFile& archive) {
    const int64_t size = archive.Size();
    // A cut inside the word leaves its first bytes; they still tell a cut archive.
    const std::array<unsigned char, 4> declaration = DeclarationBytes();
    const int64_t present = std::clamp<int64_t>(size - kDeclarationPosition, 0, 4);
    unsigned char word[4];
    if (present > 0 && archive.Seek(kDeclarationPosition) && ReadFully(archive, word, present) &&
        std::equal(word, word + present, declaration.begin())) {
        return true;
    }
    unsigned char trailer[kTrailerSize];
    return size >= kTrailerSize && archive.Seek(size - kTrailerSize) &&
           ReadFully(archive, trailer, kTrailerSize) && TrailerMarked(trailer, size);
}

CheckOutcome CheckIntegrity(SysFile& archive, int64_t chunk,
                            const std::function<bool(int64_t)>& progress) {
    const int64_t size = archive.Size();
    if (size < kDeclarationPosition + 4 + kTrailerSize || size > kMaxFileSize || chunk < 1 ||
        !archive.Seek(0)) {
        return CheckOutcome::Damaged;
    }
    const int64_t body = size - kTrailerSize;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(chunk, size)));
    Hash128 hash;
    unsigned char word[4];
    unsigned char trailer[kTrailerSize];
    for (int64_t done = 0; done < size;) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - done);
        if (!ReadFully(archive, buffer.data(), n)) {
            return CheckOutcome::Damaged;
        }
        const unsigned char* bytes = buffer.data();
        hash.Update(bytes, static_cast<size_t>(std::clamp<int64_t>(body - done, 0, n)));
        // The declaration and the trailer may each straddle two chunks.
        for (int64_t at = std::max(done, kDeclarationPosition);
             at < std::min(done + n, kDeclarationPosition + 4); ++at) {
            word[at - kDeclarationPosition] = bytes[at - done];
        }
        for (int64_t at = std::max(done, body); at < done + n; ++at) {
            trailer[at - body] = bytes[at - done];
        }
        done += n;
        if (!progress(done)) {
            return CheckOutcome::Stopped;
        }
    }
    const Hash128::Digest digest = hash.Result();
    const bool intact = DecodeInt32(word) == kIntegrityDeclaration &&
                        TrailerMarked(trailer, size) &&
                        std::equal(digest.begin(), digest.end(), trailer);
    return intact ? CheckOutcome::Intact : CheckOutcome::Damaged;
}

Integrity InspectIntegrity(SysFile& archive) {
    if (!DeclaresIntegrity(archive))
        return Integrity::None;
    const CheckOutcome outcome =
        CheckIntegrity(archive, int64_t{4} << 20, [](int64_t) { return true; });
    return outcome == CheckOutcome::Intact ? Integrity::Intact : Integrity::Damaged;
}

}  // namespace archive
