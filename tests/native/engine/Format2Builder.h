#pragma once
// Format-2 archives for the reader's tests, put together field by field from ArchiveFormat2.h,
// so that a test can break any one field and seal the result again.

#include <cstring>
#include <string>
#include <vector>

#include "ArchiveFormat2.h"
#include "ArchiveIntegrity.h"
#include "ArchiveSignature.h"
#include "MemorySource.h"
#include "ZstdEncoder.h"

namespace format2_test {

namespace f2 = archive::format2;

struct Planned {
    std::string name;
    std::string content;
    f2::Method method = f2::Method::Stored;
};

// The archive before its trailer, with where each field went.
struct Layout {
    std::string body;
    std::vector<size_t> recordAt;  // position of each record
    std::vector<f2::Record> records;
    uint64_t indexEnd = 0;
};

inline std::string Frame(const std::string& content) {
    ZstdEncoder encoder({});
    MemorySource source(content);
    std::string frame;
    encoder.Encode(source, content.size(), [&](const void* data, size_t n) {
        frame.append(static_cast<const char*>(data), n);
        return true;
    });
    return frame;
}

inline f2::Digest Xxh3Of(const std::string& bytes) {
    archive::Hash128 hash;
    hash.Update(bytes.data(), bytes.size());
    const auto d = hash.Result();
    f2::Digest digest{};
    std::copy(d.begin(), d.end(), digest.begin());
    return digest;
}

// Header, records, `gap` zero bytes, the blocks in entry order (an entry whose content equals
// an earlier one's shares its block), then a signature record's 128 bytes when asked for. The
// hashes are XXH3-128 whatever the kind: SHA-256 ones (a signed archive's) are its 16 bytes
// and 16 zeros, which only the index may carry.
inline Layout Build(const std::vector<Planned>& planned, size_t gap = 0,
                    bool signatureRecord = false, f2::HashKind kind = f2::HashKind::Xxh3) {
    Layout layout;
    uint64_t indexEnd = f2::kHeaderSize;
    for (const Planned& s : planned) indexEnd += f2::RecordHeadSize(kind) + s.name.size();
    layout.indexEnd = indexEnd;
    std::string blocks;
    uint64_t at = indexEnd + gap;
    for (size_t i = 0; i < planned.size(); ++i) {
        const Planned& s = planned[i];
        f2::Record r;
        r.size = s.content.size();
        r.method = static_cast<uint8_t>(s.method);
        r.hash = Xxh3Of(s.content);
        r.name = s.name;
        bool shared = false;
        for (size_t j = 0; j < i; ++j) {
            if (planned[j].content == s.content && planned[j].method == s.method) {
                r.offset = layout.records[j].offset;
                r.storedSize = layout.records[j].storedSize;
                shared = true;
                break;
            }
        }
        if (!shared) {
            const std::string stored = s.method == f2::Method::Zstd ? Frame(s.content) : s.content;
            r.offset = at;
            r.storedSize = stored.size();
            blocks += stored;
            at += stored.size();
        }
        layout.records.push_back(r);
    }
    layout.body = f2::EncodeHeader({kind, planned.size(), indexEnd, 0});
    for (const f2::Record& r : layout.records) {
        layout.recordAt.push_back(layout.body.size());
        layout.body += f2::EncodeRecord(r, kind);
    }
    layout.body.append(gap, '\0');
    layout.body += blocks;
    if (signatureRecord) {
        layout.body += archive::kSignatureMark;
        layout.body.append(archive::kSignatureRecordSize - archive::kSignatureMark.size(), '\0');
    }
    return layout;
}

// The body with its trailer: the hash of every byte before it, the whole size, the mark.
inline std::string Sealed(const std::string& body) {
    archive::Hash128 hash;
    hash.Update(body.data(), body.size());
    return body + f2::EncodeTrailer(hash.Result(), body.size() + f2::kTrailerSize);
}

inline void PutU64(std::string& bytes, size_t at, uint64_t value) {
    std::string field;
    f2::AppendU64(field, value);
    bytes.replace(at, 8, field);
}

inline void PutU32(std::string& bytes, size_t at, uint32_t value) {
    std::string field;
    f2::AppendU32(field, value);
    bytes.replace(at, 4, field);
}

// Where the fields of a record lie, from its start.
inline constexpr size_t kSizeField = 0;
inline constexpr size_t kOffsetField = 8;
inline constexpr size_t kStoredSizeField = 16;
inline constexpr size_t kMethodField = 24;
inline constexpr size_t kHashField = 25;
inline constexpr size_t kNameLengthField = 25 + 16;  // with an XXH3 hash
inline constexpr size_t kNameField = kNameLengthField + 2;

}  // namespace format2_test
