/*
 * Delivers one format-2 entry in chunks, either straight from its block or through the zstd
 * decoder, and hashes each chunk before handing it out. Start sets the state for an entry; Next
 * then picks the stored or the decoded path by the record's method. Both draw on the same
 * BlockSource, which counts down the stored bytes, and both finish in Verdict, where the hash
 * decides between Done and a failure. The first step other than Chunk is kept in end and repeated
 * until the next Start.
 */
#include "Format2EntryReader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ArchiveIntegrity.h"
#include "ArchiveReader.h"

namespace archive::format2 {

namespace {

// The entry's stored bytes in the archive, and nothing past them.
class BlockSource : public ByteSource {
  public:
    void Start(SysFile& archive, uint64_t offset, uint64_t size) {
        archive_ = &archive;
        offset_ = offset;
        left_ = size;
    }

    int64_t Read(void* buffer, int64_t size) override {
        if (left_ == 0 || size <= 0)
            return 0;
        // Compared as unsigned 64-bit values because left_ comes from the record and may exceed
        // INT64_MAX; the smaller of the two still fits, since size does.
        const auto want = static_cast<int64_t>(std::min<uint64_t>(left_, uint64_t(size)));
        // An offset over INT64_MAX would turn negative in the cast, so it fails before the seek.
        if (offset_ > uint64_t(INT64_MAX) || !archive_->Seek(static_cast<int64_t>(offset_)))
            return -1;
        const int64_t got = archive_->Read(buffer, want);
        // The block lies inside the file the index was checked against: an end here is a
        // file that changed, as much a failed read as an error.
        if (got <= 0 || got > want)
            return -1;
        // Advances by what came, not by what was asked: a short read is no error, and the next
        // call goes on from there.
        offset_ += uint64_t(got);
        left_ -= uint64_t(got);
        return got;
    }

  private:
    SysFile* archive_ = nullptr;
    uint64_t offset_ = 0;
    uint64_t left_ = 0;
};

}  // namespace

// What lasts between calls. The decoder and the stored buffer are kept from entry to entry; Start
// sets the per-entry fields anew.
struct Format2EntryReader::State {
    State(const SignatureCrypto* crypto, size_t chunkSize)
        : crypto(crypto), chunkSize(chunkSize), decoder(chunkSize) {}

    const SignatureCrypto* crypto;
    const size_t chunkSize;
    ZstdDecoder decoder;
    std::unique_ptr<uint8_t[]> stored;  // the chunk buffer of stored entries
    BlockSource source;

    Record record;
    HashKind kind = HashKind::Xxh3;
    std::optional<Hash128> xxh3;
    std::unique_ptr<Sha256> sha256;
    // Only a view, into stored or of what the decoder gave; the next step may overwrite the bytes
    // behind it.
    std::span<const uint8_t> chunk;
    uint64_t delivered = 0;
    std::optional<Step> end = Step::Damaged;  // nothing to read before Start

    void Hash(std::span<const uint8_t> bytes) {
        // At most one of the two hashes is set. With neither, the bytes pass unhashed and Verdict
        // gives HashFailed, after all of them were handed out.
        if (xxh3)
            xxh3->Update(bytes.data(), bytes.size());
        if (sha256)
            sha256->Update(bytes.data(), bytes.size());
    }

    // The last step of an entry whose bytes all came: their hash against the record's.
    Step Verdict() {
        const size_t size = HashSize(static_cast<uint32_t>(kind));
        if (kind == HashKind::Xxh3) {
            const Hash128::Digest digest = xxh3->Result();
            return std::equal(digest.begin(), digest.end(), record.hash.begin())
                       ? Step::Done
                       : Step::HashMismatch;
        }
        if (!sha256)
            return Step::HashFailed;
        const std::optional<Sha256Digest> digest = sha256->Result();
        if (!digest)
            return Step::HashFailed;
        return std::equal(digest->begin(), digest->begin() + size, record.hash.begin())
                   ? Step::Done
                   : Step::HashMismatch;
    }

    Step NextStored() {
        // Tested before reading, so an entry of 0 bytes goes straight to Verdict and is compared
        // with the hash of no bytes.
        if (delivered == record.size)
            return Verdict();
        // With a chunkSize of 65536, an entry of 150000 bytes comes as 65536, 65536 and 18928 when
        // every read is full.
        const auto n = static_cast<size_t>(std::min<uint64_t>(record.size - delivered, chunkSize));
        const int64_t got = source.Read(stored.get(), static_cast<int64_t>(n));
        // An end counts as a failure too, since bytes of the entry are still due here.
        if (got <= 0)
            return Step::ReadFailed;
        chunk = {stored.get(), size_t(got)};
        delivered += uint64_t(got);
        Hash(chunk);
        return Step::Chunk;
    }

    Step NextDecoded() {
        switch (decoder.Next()) {
            case ZstdDecoder::Step::Chunk:
                chunk = decoder.Chunk();
                delivered += chunk.size();
                Hash(chunk);
                return Step::Chunk;
            case ZstdDecoder::Step::Done:
                // The size is not compared here: the decoder was given it in Start and reports a
                // difference as Longer or Shorter.
                return Verdict();
            case ZstdDecoder::Step::Damaged:
                return Step::Damaged;
            case ZstdDecoder::Step::Longer:
                return Step::Longer;
            case ZstdDecoder::Step::Shorter:
                return Step::Shorter;
            case ZstdDecoder::Step::WindowTooLarge:
                return Step::WindowTooLarge;
            case ZstdDecoder::Step::ReadFailed:
                return Step::ReadFailed;
            case ZstdDecoder::Step::NoMemory:
                return Step::NoMemory;
        }
        return Step::Damaged;
    }
};

// A chunk size of 0 is raised to 1; otherwise NextStored would ask for 0 bytes and take the answer
// for a failed read.
Format2EntryReader::Format2EntryReader(const SignatureCrypto* crypto, size_t chunkSize)
    : state_(std::make_unique<State>(crypto, std::max<size_t>(chunkSize, 1))) {}

Format2EntryReader::~Format2EntryReader() = default;

void Format2EntryReader::Reserve() {
    State& s = *state_;
    s.decoder.Reserve();
    if (!s.stored)
        s.stored.reset(new uint8_t[s.chunkSize]);
}

void Format2EntryReader::Start(SysFile& archive, const Record& record, HashKind kind) {
    Reserve();
    State& s = *state_;
    // The fields are copied, without the name, which reading does not need, so the caller may
    // reuse its record once Start has returned.
    s.record.size = record.size;
    s.record.offset = record.offset;
    s.record.storedSize = record.storedSize;
    s.record.method = record.method;
    s.record.hash = record.hash;
    s.kind = kind;
    s.chunk = {};
    s.delivered = 0;
    // Has to come before the method check below, which may set it again.
    s.end.reset();
    s.xxh3.reset();
    s.sha256.reset();
    if (kind == HashKind::Xxh3)
        s.xxh3.emplace();
    else if (kind == HashKind::Sha256 && s.crypto)
        s.sha256 = s.crypto->NewSha256();
    s.source.Start(archive, record.offset, record.storedSize);
    if (record.method == static_cast<uint8_t>(Method::Zstd)) {
        s.decoder.Start(s.source, record.size);
    } else if (record.method != static_cast<uint8_t>(Method::Stored) ||
               record.storedSize != record.size) {
        // An unknown method, or a stored entry whose two sizes differ, ends here: the first Next
        // gives Damaged without reading the archive.
        s.end = Step::Damaged;
    }
}

Format2EntryReader::Step Format2EntryReader::Next() {
    State& s = *state_;
    // Cleared first, so that Chunk() is empty after an ending step and does not show the previous
    // bytes.
    s.chunk = {};
    if (s.end)
        return *s.end;
    const Step step =
        s.record.method == static_cast<uint8_t>(Method::Zstd) ? s.NextDecoded() : s.NextStored();
    if (step != Step::Chunk)
        s.end = step;
    return step;
}

std::span<const uint8_t> Format2EntryReader::Chunk() const {
    return state_->chunk;
}

uint64_t Format2EntryReader::Delivered() const {
    return state_->delivered;
}

size_t Format2EntryReader::MemoryInUse() const {
    const State& s = *state_;
    return s.decoder.MemoryInUse() + (s.stored ? s.chunkSize : 0);
}

}  // namespace archive::format2
