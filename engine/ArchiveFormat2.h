#pragma once
// The second layout of "ProgramFiles.dt": 64-bit, compressed, every entry hashed, always
// sealed. Shared by the index reader, the entry reader and the packer.
//
//   0          header, 32 bytes: "QNL2", u32 hash kind, u64 entry count, u64 index end,
//              u64 reserved (0)
//   32         entry-count records back to back, up to the index end:
//                u64 size of the file, u64 block offset, u64 stored size, u8 method,
//                hash of the file (16 or 32 bytes by the kind), u16 name length n,
//                n bytes of the stored name in UTF-8
//   index end  blocks, anywhere before the tail; records may share one
//   tail       optionally the 128-byte signature record of ArchiveSignature.h, then the
//              trailer: XXH3-128 (seed 0, canonical) of every byte before it, u64 size of
//              the whole file, "QNL2-END"
//
// Every number is little-endian. Read as format 1, the magic is an entry count of
// 843 861 585, which every format-1 reader refuses before it writes anything.
// docs/archive-format.md tells the whole story for writers of other packers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace archive::format2 {

inline constexpr std::string_view kMagic = "QNL2";
inline constexpr int64_t kHeaderSize = 32;
inline constexpr int64_t kTrailerSize = 32;
inline constexpr std::string_view kTrailerMark = "QNL2-END";
inline constexpr uint64_t kMaxEntries = uint64_t{1} << 24;
inline constexpr size_t kMaxNameLength = 32767;

enum class HashKind : uint32_t {
    Xxh3 = 1,    // XXH3-128, seed 0, canonical (big-endian) form
    Sha256 = 2,  // what a signed archive carries, so that the signature covers every file
};
enum class Method : uint8_t {
    Stored = 0,  // the file's bytes as they are; stored size equals size
    Zstd = 1,    // one or more zstd frames, none with a window over ZstdDecoder's cap
};

// 0 for a kind that does not exist.
size_t HashSize(uint32_t kind);

// Only SHA-256 hashes can be signed for: a program that carries a key refuses the other kind.
inline bool KeyedReaderAccepts(HashKind kind) {
    return kind == HashKind::Sha256;
}

// u64 size, u64 offset, u64 stored size, u8 method, then the hash, then u16 name length.
inline constexpr int64_t kRecordFixedSize = 8 + 8 + 8 + 1 + 2;
// The fixed part with its hash: what must be read before the name's length is known.
inline int64_t RecordHeadSize(HashKind kind) {
    return kRecordFixedSize + static_cast<int64_t>(HashSize(static_cast<uint32_t>(kind)));
}
// The shortest record: a one-byte name.
inline int64_t MinRecordSize(HashKind kind) {
    return RecordHeadSize(kind) + 1;
}
// The smallest archive of a kind: header, one shortest record, trailer.
inline int64_t MinArchiveSize(HashKind kind) {
    return kHeaderSize + MinRecordSize(kind) + kTrailerSize;
}

struct Header {
    HashKind kind = HashKind::Xxh3;
    uint64_t count = 0;
    uint64_t indexEnd = 0;
    uint64_t reserved = 0;
};

using Digest = std::array<unsigned char, 32>;  // the first HashSize(kind) bytes are used

struct Record {
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t storedSize = 0;
    uint8_t method = 0;  // as stored, so that an unknown one can be told
    Digest hash{};
    std::string name;  // UTF-8
};

uint64_t DecodeU64(const unsigned char* p);
void AppendU64(std::string& out, uint64_t value);
void AppendU32(std::string& out, uint32_t value);

std::string EncodeHeader(const Header& header);
// The header's fields as stored; the magic is not looked at.
Header DecodeHeader(const unsigned char* bytes);
bool HasMagic(const unsigned char* bytes);

// The whole record; the name must be 1 to kMaxNameLength bytes.
std::string EncodeRecord(const Record& record, HashKind kind);
// The fields before the name from RecordHeadSize(kind) bytes; gives the name's length.
size_t DecodeRecordHead(const unsigned char* bytes, HashKind kind, Record& record);

std::string EncodeTrailer(const std::array<unsigned char, 16>& digest, uint64_t totalSize);
// True when the 32 trailer bytes carry the mark and `fileSize` as the archive's size.
bool TrailerMarked(const unsigned char* trailer, uint64_t fileSize);

}  // namespace archive::format2
