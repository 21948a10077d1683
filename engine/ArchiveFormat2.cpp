/*
 * Turns format 2's header, index records and trailer into bytes and back, building every number
 * byte by byte so that neither the machine's byte order nor alignment matters. The encoders return
 * strings; the decoders take a bare pointer and no length, so the caller must have read the whole
 * fixed part first. Ranges, methods and kinds are passed on unjudged.
 */
#include "ArchiveFormat2.h"

#include <cstring>

namespace archive::format2 {

namespace {

constexpr int64_t kTrailerSizeField = 16;
constexpr int64_t kTrailerMarkField = 24;

uint32_t DecodeU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

size_t HashSize(uint32_t kind) {
    switch (kind) {
        case static_cast<uint32_t>(HashKind::Xxh3):
            return 16;
        case static_cast<uint32_t>(HashKind::Sha256):
            return 32;
        default:
            return 0;
    }
}

uint64_t DecodeU64(const unsigned char* p) {
    // The upper half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return uint64_t(DecodeU32(p)) | uint64_t(DecodeU32(p + 4)) << 32;
}

void AppendU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

void AppendU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

std::string EncodeHeader(const Header& header) {
    std::string out(kMagic);
    AppendU32(out, static_cast<uint32_t>(header.kind));
    AppendU64(out, header.count);
    AppendU64(out, header.indexEnd);
    AppendU64(out, header.reserved);
    return out;
}

Header DecodeHeader(const unsigned char* bytes) {
    Header h;
    // The cast accepts a number that no enumerator has; HashSize gives 0 for it, which is how a
    // caller can tell.
    h.kind = static_cast<HashKind>(DecodeU32(bytes + 4));
    h.count = DecodeU64(bytes + 8);
    h.indexEnd = DecodeU64(bytes + 16);
    h.reserved = DecodeU64(bytes + 24);
    return h;
}

bool HasMagic(const unsigned char* bytes) {
    return std::memcmp(bytes, kMagic.data(), kMagic.size()) == 0;
}

std::string EncodeRecord(const Record& record, HashKind kind) {
    std::string out;
    AppendU64(out, record.size);
    AppendU64(out, record.offset);
    AppendU64(out, record.storedSize);
    out += static_cast<char>(record.method);
    out.append(reinterpret_cast<const char*>(record.hash.data()),
               HashSize(static_cast<uint32_t>(kind)));
    // The length field holds 16 bits, so a name over 65535 bytes would get a length that disagrees
    // with the bytes appended; the limit of kMaxNameLength rules that out.
    const auto n = static_cast<uint16_t>(record.name.size());
    out += static_cast<char>(n);
    out += static_cast<char>(n >> 8);
    out += record.name;
    return out;
}

size_t DecodeRecordHead(const unsigned char* bytes, HashKind kind, Record& record) {
    record.size = DecodeU64(bytes);
    record.offset = DecodeU64(bytes + 8);
    record.storedSize = DecodeU64(bytes + 16);
    record.method = bytes[24];
    const size_t hashSize = HashSize(static_cast<uint32_t>(kind));
    // Clears what a reused record may still hold: a 16-byte hash would leave the last 16 bytes of
    // a longer one behind.
    record.hash.fill(0);
    std::memcpy(record.hash.data(), bytes + 25, hashSize);
    // The name length ends the head: at byte 41 for XXH3 (25 + 16), at 57 for SHA-256.
    const unsigned char* length = bytes + 25 + hashSize;
    return size_t(length[0]) | size_t(length[1]) << 8;
}

std::string EncodeTrailer(const std::array<unsigned char, 16>& digest, uint64_t totalSize) {
    std::string out(reinterpret_cast<const char*>(digest.data()), digest.size());
    AppendU64(out, totalSize);
    out += kTrailerMark;
    return out;
}

bool TrailerMarked(const unsigned char* trailer, uint64_t fileSize) {
    return DecodeU64(trailer + kTrailerSizeField) == fileSize &&
           std::memcmp(trailer + kTrailerMarkField, kTrailerMark.data(), kTrailerMark.size()) == 0;
}

}  // namespace archive::format2
