#pragma once
// Update archives for test fixtures: well-formed ones from a list of entries, and the raw
// pieces to put damaged ones together byte by byte.

#include <cstdint>
#include <string>
#include <vector>

struct ArchiveEntry {
    std::string name;  // UTF-8; stored in code page 1251
    std::string content;
};

// A well-formed archive: count, index (ignored word 0), then the blocks in entry order.
// Throws std::invalid_argument for a name with no 1251 form.
std::string BuildArchive(const std::vector<ArchiveEntry>& entries);

// The same archive with the integrity record, put together from docs/archive-format.md
// alone: the declaration in the first record's ignored word, then the 32-byte trailer.
std::string SealArchive(std::string plain);

// Where BuildArchive puts each entry's data block.
std::vector<int32_t> BlockOffsets(const std::vector<ArchiveEntry>& entries);

// Four little-endian bytes.
std::string Int32Bytes(int32_t value);
// The 1251 bytes of a UTF-8 name (throws std::invalid_argument when it has none).
std::string StoredName(const std::string& utf8Name);
// One index record: ignored word, raw name bytes with their ending zero, data offset.
std::string IndexRecord(const std::string& rawName, int32_t offset, int32_t ignored = 0);
// A data block: the stored size, then the content bytes.
std::string DataBlock(const std::string& content);
// A block whose stored size says something other than the bytes that follow.
std::string DataBlock(int32_t storedSize, const std::string& content);
// Overwrites the four bytes at `position` (which must lie inside `bytes`).
void PatchInt32(std::string& bytes, size_t position, int32_t value);
