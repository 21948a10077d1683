#pragma once
// The integrity record of an update archive: an extension that readers of the plain layout
// (ArchiveFormat.h) never see, because it lives where they ignore everything.
//
//   offset 4     int32  the first index record's ignored word: the declaration 0xD7C3A51E
//   size - 32    16     XXH3-128 (seed 0) of bytes 0 .. size-33, canonical (big-endian) form
//   size - 16    int32  size of the whole archive, these 32 bytes included
//   size - 12    12     "QNLR-XXH3-v1"
//
// The trailer is bytes that no index record points at. Either mark declares the record: the
// word survives any cut that leaves a whole first record, the trailer survives a change of
// the word. Format 2 (ArchiveFormat2.h) has a trailer of its own with the same hash and a
// 64-bit size, declared by its magic; the check here serves both layouts.
// docs/archive-format.md tells the full story for writers of other packers.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "SystemServices.h"

namespace archive {

namespace detail {
struct HashKernel;
}

inline constexpr int32_t kIntegrityDeclaration = static_cast<int32_t>(0xD7C3A51Eu);
inline constexpr int64_t kDeclarationPosition = 4;
inline constexpr int64_t kTrailerSize = 32;
inline constexpr std::string_view kTrailerMark = "QNLR-XXH3-v1";

// XXH3-128 over bytes handed over piece by piece.
class Hash128 {
  public:
    using Digest = std::array<unsigned char, 16>;  // canonical form, as xxh128sum prints it

    Hash128();
    ~Hash128();
    Hash128(const Hash128&) = delete;
    Hash128& operator=(const Hash128&) = delete;

    void Update(const void* data, size_t size);
    Digest Result() const;

  private:
    const detail::HashKernel* kernel_;
    void* state_;
};

// The 32 trailer bytes of an archive of `totalSize` bytes (trailer included) whose bytes
// before the trailer hash to `digest`.
std::string IntegrityTrailer(const Hash128::Digest& digest, int64_t totalSize);

enum class Declaration { None, Declared, Unreadable };
// Whether the archive declares an integrity record. Reads a few bytes at the start and at the
// end; the read position is left anywhere. A size or declaration word that cannot be read
// tells nothing: Unreadable, never None, so that a sealed archive is not taken for a plain one.
Declaration DeclaresIntegrity(SysFile& archive);

enum class CheckOutcome { Intact, Damaged, Stopped, Unreadable };

// Reads the whole archive from its start, `chunk` bytes at a time, and compares it with its
// record. After every chunk `progress` gets the count of bytes read so far; when it returns
// false the check ends as Stopped. An archive that ends before the size it told is Damaged;
// one whose read fails is Unreadable. `tap`, when given, sees every chunk (bytes, position,
// count) as it is read, on another thread while the next chunk is read, each chunk in turn.
using ChunkTap = std::function<void(const unsigned char*, int64_t, int64_t)>;
CheckOutcome CheckIntegrity(SysFile& archive, int64_t chunk,
                            const std::function<bool(int64_t)>& progress,
                            const ChunkTap& tap = nullptr);

enum class Integrity { None, Intact, Damaged };

// What an archive carries: no record, or one that matches or not (checked without progress;
// one that cannot be read to its end does not match). `tap` as for CheckIntegrity.
Integrity InspectIntegrity(SysFile& archive, const ChunkTap& tap = nullptr);

}  // namespace archive
