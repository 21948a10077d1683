/*
 * Writes format 2 in two passes, since the index in front needs each block's stored size and hash.
 * First up to two workers compress the distinct contents into temporary spool files, one per
 * worker, and note size, hash and place in a Block. After the workers have joined, the layout is
 * computed and header, index and blocks go to the archive in entry order: frames from the spools,
 * contents that did not shrink from their own files. Any error ends the run before Finish.
 */
#include "Format2Writer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "ArchiveFormat2.h"
#include "ArchiveIntegrity.h"
#include "ArchiveSignature.h"
#include "ZstdDecoder.h"

namespace fs = std::filesystem;

namespace archive::pack {

using format2::Digest;
using format2::HashKind;
using format2::Method;

namespace {

// One per core: a level-19 context with the full window takes some hundreds of MiB.
constexpr unsigned kWorkers = 2;
constexpr size_t kChunk = size_t{1} << 20;

// The hash of an entry's file, of the archive's kind.
class FileHash {
  public:
    // Exactly one of the two hashes is set, and the other methods choose by testing xxh3_. The
    // signer supplies the SHA-256.
    explicit FileHash(const SignatureSigner* signer) {
        if (signer)
            sha256_ = signer->NewSha256();
        else
            xxh3_.emplace();
    }
    void Update(const void* data, size_t size) {
        if (xxh3_)
            xxh3_->Update(data, size);
        else
            sha256_->Update(data, size);
    }
    std::optional<Digest> Result() {
        // Zeroed first, so bytes that the hash does not fill are equal in all digests;
        // WriteFormat2 compares digests whole.
        Digest digest{};
        if (xxh3_) {
            const Hash128::Digest d = xxh3_->Result();
            std::copy(d.begin(), d.end(), digest.begin());
            return digest;
        }
        // SHA-256 can fail to give a result, which the caller must treat as an error and not as a
        // digest of zeros.
        const std::optional<Sha256Digest> d = sha256_->Result();
        if (!d)
            return std::nullopt;
        std::copy(d->begin(), d->end(), digest.begin());
        return digest;
    }

  private:
    std::optional<Hash128> xxh3_;
    std::unique_ptr<Sha256> sha256_;
};

// A file's bytes for the encoder, hashed as they pass.
class FileSource : public ByteSource {
  public:
    // Keeps a reference to the hash, so the hash must outlive the source; Compress declares it
    // first for that reason.
    FileSource(const fs::path& path, FileHash& hash, std::function<void(int64_t)> progress)
        : in_(path, std::ios::binary), hash_(hash), progress_(std::move(progress)) {}

    bool IsOpen() const { return static_cast<bool>(in_); }

    int64_t Read(void* buffer, int64_t size) override {
        in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(size));
        // A read that meets the end of the file sets the fail flag but not the bad one, so a short
        // count, or 0 at the end, is returned as a normal result.
        if (in_.bad())
            return -1;
        const auto got = static_cast<int64_t>(in_.gcount());
        hash_.Update(buffer, static_cast<size_t>(got));
        read_ += got;
        progress_(got);
        return got;
    }

    int64_t BytesRead() const { return read_; }
    // Looks one byte further once the expected size has been read; that is how a file that has
    // grown is noticed.
    bool AtEnd() { return in_.peek() == std::ifstream::traits_type::eof(); }

  private:
    std::ifstream in_;
    FileHash& hash_;
    std::function<void(int64_t)> progress_;
    int64_t read_ = 0;
};

// One distinct content, as it goes into the archive.
struct Block {
    size_t item = 0;  // the item that holds it
    Method method = Method::Stored;
    uint64_t storedSize = 0;
    Digest hash{};
    size_t spool = 0;  // the worker whose spool holds the frame
    uint64_t spoolAt = 0;
    uint64_t offset = 0;
    std::string error;
};

// A worker's frames, one after the other; a frame that did not pay is written over.
struct Spool {
    // Declared before the stream, so on destruction the stream closes first and the file object
    // goes after it.
    std::unique_ptr<TempFile> file;
    std::ofstream out;
    // Where the next frame starts; it moves on when a frame is kept.
    uint64_t end = 0;
};

// Runs on a worker's thread and touches just its own block, encoder and spool. The outcome is left
// in the block: when error is set, the other fields are not to be used.
void Compress(Block& block, const Item& item, ZstdEncoder& encoder, Spool& spool,
              const SignatureSigner* signer, const std::function<void(int64_t)>& progress) {
    FileHash hash(signer);
    FileSource source(item.path, hash, progress);
    if (!source.IsOpen()) {
        block.error = "cannot be opened for reading";
        return;
    }
    const auto size = static_cast<uint64_t>(item.size);
    uint64_t frame = 0;
    // Back to the end of the last kept frame, over whatever an abandoned one left behind.
    spool.out.seekp(static_cast<std::streamoff>(spool.end));
    // A frame that reaches the file's size will not be used: stop making it.
    const ZstdEncoder::Result encoded =
        size == 0
            ? ZstdEncoder::Result::WriteFailed
            : encoder.Encode(source, size, [&](const void* data, size_t n) {
                  spool.out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
                  frame += n;
                  // False stops the encoder. For a file of 1000 bytes a frame of 999 still passes,
                  // while one that reaches 1000 is given up.
                  return frame < size && spool.out.good();
              });
    switch (encoded) {
        case ZstdEncoder::Result::Done:
            block.method = Method::Zstd;
            block.storedSize = frame;
            block.spoolAt = spool.end;
            // This is what keeps the frame; without it the next one would be written over it.
            spool.end += frame;
            break;
        case ZstdEncoder::Result::WriteFailed: {
            // Three cases end here: an empty file, a frame that did not get smaller, and a spool
            // that failed. Just the last is an error, and the stream's state tells it apart.
            if (!spool.out.good()) {
                block.error = "the temporary file beside the archive cannot be written";
                return;
            }
            // Stored as it is; the rest of the file still goes into the hash.
            block.method = Method::Stored;
            block.storedSize = size;
            std::vector<char> rest(kChunk);
            // Goes on where the encoder stopped reading, as those bytes are in the hash already:
            // with 1 of 3 MiB read, two more reads of 1 MiB follow. For an empty file the loop
            // does not run.
            while (source.BytesRead() < item.size) {
                const int64_t want =
                    std::min<int64_t>(item.size - source.BytesRead(), int64_t(rest.size()));
                const int64_t got = source.Read(rest.data(), want);
                // Nothing read before the expected size is reached means that the file has shrunk
                // since it was collected.
                if (got <= 0) {
                    block.error = got < 0 ? "cannot be read"
                                          : "changed while packing: shorter than the " +
                                                std::to_string(item.size) + " bytes it had";
                    return;
                }
            }
            break;
        }
        case ZstdEncoder::Result::SizeChanged:
            block.error = "changed while packing: shorter than the " + std::to_string(item.size) +
                          " bytes it had";
            return;
        case ZstdEncoder::Result::ReadFailed:
            block.error = "cannot be read";
            return;
        case ZstdEncoder::Result::NoMemory:
            block.error = "not enough memory to compress it";
            return;
        case ZstdEncoder::Result::Refused:
            block.error = "zstd refused it: " + encoder.Problem();
            return;
    }
    // Reached by compressed and stored contents alike: both have taken exactly item.size bytes
    // from the file by now.
    if (!source.AtEnd()) {
        block.error =
            "changed while packing: longer than the " + std::to_string(item.size) + " bytes it had";
        return;
    }
    const std::optional<Digest> digest = hash.Result();
    if (!digest) {
        block.error = "its SHA-256 could not be computed";
        return;
    }
    block.hash = *digest;
}

// Copies `size` bytes of the spool from `at` to the archive, handing them to `sink` too.
template <typename Sink>
bool CopySpool(std::ifstream& in, uint64_t at, uint64_t size, std::vector<char>& buffer,
               Sink&& sink) {
    // Drops flags left by an earlier read; on a stream in a failed state the seek would do
    // nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    while (size > 0) {
        // With a buffer of 1 MiB, a frame of 2.5 MiB goes over in pieces of 1, 1 and 0.5 MiB.
        const auto want = static_cast<std::streamsize>(std::min<uint64_t>(size, buffer.size()));
        in.read(buffer.data(), want);
        // The frame's size is known, so a short read means that the spool does not hold what was
        // written to it.
        if (in.gcount() != want)
            return false;
        sink(buffer.data(), static_cast<size_t>(want));
        size -= uint64_t(want);
    }
    return true;
}

}  // namespace

ZstdEncoderSettings Format2Compression(int level) {
    ZstdEncoderSettings settings;
    settings.level = level;
    settings.longDistance = true;
    // Takes the decoder's own limit, so the encoder's window setting cannot go beyond what that
    // decoder accepts.
    settings.windowLog = ZstdDecoder::kWindowLogMax;
    return settings;
}

bool WriteFormat2(PackResult& result, const PackOptions& options, const std::vector<Item>& items) {
    // Must follow the same rule as FileHash, which also chooses by the signer: the header names
    // this kind, and the records carry that hash.
    const HashKind kind = options.signer ? HashKind::Sha256 : HashKind::Xxh3;
    const ZstdEncoderSettings settings = Format2Compression(options.level);
    std::vector<std::unique_ptr<ZstdEncoder>> encoders;
    // One encoder is made ahead of the others, so settings that do not work are refused before any
    // temporary file exists.
    encoders.push_back(std::make_unique<ZstdEncoder>(settings));
    if (!encoders[0]->Problem().empty()) {
        result.errors.push_back({"", "compression " + encoders[0]->Problem()});
        return false;
    }

    std::vector<Block> blocks;
    std::vector<size_t> blockOf(items.size());
    PackProgress progress;
    progress.filesTotal = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        result.contentBytes += items[i].size;
        if (items[i].block != i) {
            result.savedBytes += items[i].size;
            // Needs the holder to come earlier in the list, so that its number is known. With
            // items 0, 1, 2 and item 2 sharing item 0's contents there are two blocks, and blockOf
            // is 0, 1, 0.
            blockOf[i] = blockOf[items[i].block];
            continue;
        }
        blockOf[i] = blocks.size();
        blocks.emplace_back();
        blocks.back().item = i;
        progress.bytesTotal += items[i].size;
    }
    result.blocks = static_cast<int>(blocks.size());

    const fs::path output = PathOf(options.output);
    // A single block needs a single worker, and so one spool and one encoder.
    const unsigned workers = static_cast<unsigned>(std::min<size_t>(kWorkers, blocks.size()));
    std::vector<Spool> spools(workers);
    for (Spool& spool : spools) {
        spool.file = std::make_unique<TempFile>(TempNameBeside(output));
        spool.out.open(spool.file->path(), std::ios::binary | std::ios::trunc);
        if (!spool.out) {
            result.errors.push_back(
                {options.output, "cannot create " + Utf8Of(spool.file->path())});
            return false;
        }
    }
    while (encoders.size() < workers) encoders.push_back(std::make_unique<ZstdEncoder>(settings));

    // Blocks are taken in turn, so the output does not depend on which worker made a frame.
    std::atomic<size_t> next{0};
    std::mutex reporting;
    // The lock guards the shared counts and is held during the callback too, so two workers cannot
    // be in options.progress at once. The callback may run on a thread other than the caller's.
    auto report = [&](int64_t bytes, bool fileDone) {
        const std::lock_guard<std::mutex> lock(reporting);
        progress.bytesDone += bytes;
        progress.filesDone += fileDone;
        if (options.progress)
            options.progress(progress);
    };
    auto work = [&](unsigned w) {
        // The atomic increment gives each block to one worker. The blocks vector must not grow
        // from here on, since workers hold references into it.
        for (size_t k; (k = next++) < blocks.size();) {
            Block& block = blocks[k];
            // Nothing may leave a worker's thread: it would end the process.
            try {
                Compress(block, items[block.item], *encoders[w], spools[w], options.signer,
                         [&](int64_t n) { report(n, false); });
            } catch (const std::bad_alloc&) {
                block.error = "not enough memory to pack it";
            }
            // The frame lies in this worker's spool, so the copy to the archive has to know which
            // one to read.
            block.spool = w;
            report(0, true);
            // Moves the counter to the end, so no worker takes a new block after a failure; one
            // already at work finishes its block.
            if (!block.error.empty())
                next = blocks.size();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w) {
        // Without a second thread the caller's does all the work.
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            break;
        }
    }
    // The caller's thread is worker 0. The blocks may be read without a lock only after the joins
    // below.
    work(0);
    for (std::thread& t : threads) t.join();
    // Reports the first failed block in entry order, even when two workers failed.
    for (const Block& block : blocks) {
        if (!block.error.empty()) {
            result.errors.push_back({items[block.item].shown, block.error});
            return false;
        }
    }
    std::vector<std::ifstream> spoolIn;
    for (Spool& spool : spools) {
        // Closing flushes the last buffered bytes, so a full disk may show up just here; hence the
        // check before anything is read back.
        spool.out.close();
        if (!spool.out) {
            result.errors.push_back(
                {options.output, "writing " + Utf8Of(spool.file->path()) + " failed"});
            return false;
        }
        // Opened in the same order as the spools, so a block's spool number serves as the index
        // here too.
        spoolIn.emplace_back(spool.file->path(), std::ios::binary);
    }

    // Layout: header, index, each distinct block once in entry order, then the tail.
    uint64_t position = format2::kHeaderSize;
    for (const Item& item : items) position += format2::RecordHeadSize(kind) + item.name.size();
    const uint64_t indexEnd = position;
    for (Block& block : blocks) {
        // With the index ending at 200 and stored sizes of 50 and 70, the blocks lie at 200 and
        // 250 and the tail starts at 320. The writing loop below must keep this order.
        block.offset = position;
        position += block.storedSize;
    }
    if (options.signer)
        position += kSignatureRecordSize;
    position += format2::kTrailerSize;
    result.archiveBytes = static_cast<int64_t>(position);

    std::string head = format2::EncodeHeader({kind, items.size(), indexEnd, 0});
    for (size_t i = 0; i < items.size(); ++i) {
        // Entries with shared contents get the same offset, stored size and hash, each under its
        // own name.
        const Block& block = blocks[blockOf[i]];
        format2::Record record;
        record.size = static_cast<uint64_t>(items[i].size);
        record.offset = block.offset;
        record.storedSize = block.storedSize;
        record.method = static_cast<uint8_t>(block.method);
        record.hash = block.hash;
        record.name = items[i].name;
        head += format2::EncodeRecord(record, kind);
    }

    ArchiveOut out(options);
    // The output is opened after all compression has succeeded, so a failure above does not touch
    // it.
    if (!out.Open(result))
        return false;
    auto put = [&out](const char* data, size_t n) { out.Put(data, n); };
    put(head.data(), head.size());
    std::vector<char> buffer(kChunk);
    for (const Block& block : blocks) {
        const Item& item = items[block.item];
        if (block.method == Method::Zstd) {
            // The record's hash is that of the file's contents, not of the frame, so the frame is
            // copied without being hashed again.
            if (!CopySpool(spoolIn[block.spool], block.spoolAt, block.storedSize, buffer, put)) {
                result.errors.push_back(
                    {options.output,
                     "reading " + Utf8Of(spools[block.spool].file->path()) + " back failed"});
                return false;
            }
            continue;
        }
        // Read a second time: what goes in must still be what was hashed.
        FileHash again(options.signer);
        std::string error;
        // The bytes go out while they are being hashed, so a change shows when they are already
        // written; the return without Finish then gives up the archive.
        if (!ReadWhole(item, buffer, error, [&](const char* data, size_t n) {
                put(data, n);
                again.Update(data, n);
            })) {
            result.errors.push_back({item.shown, error});
            return false;
        }
        // Compared as optionals: a second hash that could not be computed counts as a difference
        // as well.
        if (again.Result() != std::optional<Digest>(block.hash)) {
            result.errors.push_back({item.shown, "changed while packing"});
            return false;
        }
    }
    if (options.signer && !out.PutSignatureRecord(result))
        return false;
    // The digest is taken after the last block and any signature record have been put; position is
    // the archive's full size, trailer included.
    return out.Finish(format2::EncodeTrailer(out.Digest(), position), result);
}

}  // namespace archive::pack
