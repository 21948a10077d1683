#pragma once
// The bytes of one format-2 entry, chunk by chunk: decoded when the entry is compressed, read
// as they are when stored, and hashed as they go. Only Done says that the bytes handed out
// are the file the record describes, size and hash both. One reader serves entry after entry,
// keeping its memory (the decoder's window among it).

#include <cstdint>
#include <memory>
#include <span>

#include "ArchiveFormat2.h"
#include "ArchiveSignature.h"
#include "ByteSource.h"
#include "SystemServices.h"
#include "ZstdDecoder.h"

namespace archive::format2 {

class Format2EntryReader {
  public:
    static constexpr size_t kChunkSize = ZstdDecoder::kChunkSize;

    // `crypto` gives the SHA-256 of archives of that kind; without it their entries end in
    // HashFailed.
    explicit Format2EntryReader(const SignatureCrypto* crypto = nullptr,
                                size_t chunkSize = kChunkSize);
    ~Format2EntryReader();
    Format2EntryReader(const Format2EntryReader&) = delete;
    Format2EntryReader& operator=(const Format2EntryReader&) = delete;

    // Obtains the decoder and the buffers now, so that a lack of memory shows (as
    // std::bad_alloc) before anything is written. Start does it when it was not done.
    void Reserve();

    // Begins the entry of `record` in `archive`, an archive whose header gives `kind`. The
    // archive must outlive the entry's reading; the reader seeks before every read, so the
    // caller may read elsewhere in between.
    void Start(SysFile& archive, const Record& record, HashKind kind);

    enum class Step {
        Chunk,           // Chunk() holds the next bytes
        Done,            // every byte handed out, the size and the hash match
        ReadFailed,      // the archive could not be read, or ended inside the block
        Damaged,         // no frame, a damaged or cut one, or an unknown method
        Longer,          // decodes to more than the recorded size: stopped there
        Shorter,         // ends before the recorded size
        WindowTooLarge,  // a frame asks for a window over ZstdDecoder's cap
        NoMemory,        // a frame's window could not be had
        HashMismatch,    // the bytes are not the ones the record's hash was made of
        HashFailed,      // the hash could not be computed
    };
    // Any step but Chunk ends the entry and is given again on every later call until the next
    // Start.
    Step Next();

    // The bytes of the last Chunk step, valid until the next call.
    std::span<const uint8_t> Chunk() const;
    // The bytes handed out so far for this entry.
    uint64_t Delivered() const;
    // The memory held now.
    size_t MemoryInUse() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace archive::format2
