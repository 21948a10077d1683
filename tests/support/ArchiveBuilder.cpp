/*
 * Puts update archives together in memory as byte strings. BuildArchive has BlockOffsets lay out
 * the whole file first, then writes count, index records and data blocks in the same entry order,
 * so the sizes added up there must match what IndexRecord and DataBlock emit. SealArchive takes a
 * finished archive and extends it.
 */
#include "ArchiveBuilder.h"

#include <stdexcept>

#include "ArchiveFormat.h"
#include "Text1251.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

std::string Int32Bytes(int32_t value) {
    unsigned char b[4];
    archive::EncodeInt32(b, value);
    return std::string(reinterpret_cast<const char*>(b), 4);
}

std::string StoredName(const std::string& utf8Name) {
    auto raw = Utf8ToCp1251(utf8Name);
    if (!raw) {
        throw std::invalid_argument("name has no code page 1251 form: " + utf8Name);
    }
    return *raw;
}

std::string IndexRecord(const std::string& rawName, int32_t offset, int32_t ignored) {
    return Int32Bytes(ignored) + rawName + '\0' + Int32Bytes(offset);
}

std::string DataBlock(const std::string& content) {
    return DataBlock(static_cast<int32_t>(content.size()), content);
}

std::string DataBlock(int32_t storedSize, const std::string& content) {
    return Int32Bytes(storedSize) + content;
}

void PatchInt32(std::string& bytes, size_t position, int32_t value) {
    // Subtracts instead of adding, so that a huge position cannot wrap round. With 10 bytes, 6 is
    // the last position accepted.
    if (position > bytes.size() || bytes.size() - position < 4) {
        throw std::out_of_range("PatchInt32 past the end");
    }
    archive::EncodeInt32(reinterpret_cast<unsigned char*>(bytes.data() + position), value);
}

std::vector<int32_t> BlockOffsets(const std::vector<ArchiveEntry>& entries) {
    // Starts behind the count. One entry named a.txt puts its block at 4 + (4 + 5 + 1 + 4) = 18.
    size_t position = 4;
    for (const auto& e : entries) {
        position += 4 + StoredName(e.name).size() + 1 + 4;
    }
    std::vector<int32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back(static_cast<int32_t>(position));
        position += 4 + e.content.size();
    }
    return offsets;
}

std::string BuildArchive(const std::vector<ArchiveEntry>& entries) {
    const auto offsets = BlockOffsets(entries);
    std::string out = Int32Bytes(static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        out += IndexRecord(StoredName(entries[i].name), offsets[i]);
    }
    for (const auto& e : entries) {
        out += DataBlock(e.content);
    }
    return out;
}

std::string SealArchive(std::string plain) {
    // Patched before hashing, so the digest covers the declaration. An archive without entries is
    // only 4 bytes long and makes this throw.
    PatchInt32(plain, 4, static_cast<int32_t>(0xD7C3A51Eu));
    XXH128_canonical_t digest;
    XXH128_canonicalFromHash(&digest, XXH3_128bits(plain.data(), plain.size()));
    plain.append(reinterpret_cast<const char*>(digest.digest), sizeof digest.digest);
    // The digest is already part of the size; the 16 are these 4 bytes and the 12 of the closing
    // text. An archive of 100 bytes stores 132, its final length.
    plain += Int32Bytes(static_cast<int32_t>(plain.size() + 16));
    return plain + "QNLR-XXH3-v1";
}
