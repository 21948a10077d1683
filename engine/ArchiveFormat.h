#pragma once
// The update archive "ProgramFiles.dt", shared by the reader and the writer.
//
//   offset 0   int32  entry count, 1..1024
//   offset 4   count index records, back to back:
//                int32  ignored word (writers put 0; the first may declare the integrity
//                       record of ArchiveIntegrity.h)
//                bytes  stored name in code page 1251, then one zero byte
//                int32  absolute offset of the entry's data block
//   anywhere   data blocks: int32 stored size, then that many content bytes
//
// Every number is a little-endian two's-complement 32-bit integer; the whole file stays
// below 2 GiB. No signature or compression. Blocks may be shared or out of order, and bytes
// that no record points at are allowed (the integrity record's trailer is such bytes).
// docs/archive-format.md describes the whole layout for writers of other packers.

#include <array>
#include <cstdint>
#include <string_view>

namespace archive {

inline constexpr int32_t kMinEntries = 1;
inline constexpr int32_t kMaxEntries = 1024;
inline constexpr int64_t kMaxFileSize = (int64_t{1} << 31) - 1;

// The folder macros, in the order they are expanded. Matched exactly, letter case included.
inline constexpr std::array<std::string_view, 4> kMacros = {"%InstallDir%", "%WinDir%", "%Fonts%",
                                                            "%System32%"};

inline int32_t DecodeInt32(const unsigned char* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                uint32_t(p[3]) << 24);
}

inline void EncodeInt32(unsigned char* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace archive
