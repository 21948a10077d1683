/*
 * Packs folders of files into one archive that appears under its final name only when complete.
 * PackArchive lists the files, checks them, sorts them into entry order, optionally lets equal
 * contents share a block, and then writes. The stages work on one vector of Items and one
 * PackResult; errors are gathered within the early stages and stop the run between them, while
 * warnings do not. Items refer to one another by index, so the vector must not be reordered once
 * `block` is set.
 */
#include "ArchiveWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <system_error>
#include <tuple>

#include "ArchiveCheck.h"
#include "ArchiveFormat.h"
#include "ArchiveIntegrity.h"
#include "Text1251.h"

namespace fs = std::filesystem;

namespace archive {

namespace {

constexpr size_t kChunk = size_t{1} << 20;

// Going through char8_t makes the path take the bytes as UTF-8, whatever the platform's narrow
// encoding is.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

std::string Utf8Of(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

// An item owns its data block exactly when `block` is its own index. PackArchive sets that for all
// items after sorting, and Deduplicate then redirects the duplicates.
struct Item {
    std::string name;  // stored name, UTF-8
    std::string raw;   // stored name in 1251; the sort key
    fs::path path;
    std::string shown;  // the local path for messages
    int64_t size = 0;
    size_t source = 0;  // which FOLDER=DIR pair, to keep the order of equal names stable
    size_t block = 0;   // index of the item whose data block this one uses
};

// Every regular file under each DIR. Errors name the folder or file that could not be read.
std::vector<Item> Collect(const PackOptions& options, PackResult& result) {
    std::vector<Item> items;
    const fs::path output = PathOf(options.output);
    for (size_t s = 0; s < options.sources.size(); ++s) {
        const PackSource& source = options.sources[s];
        const fs::path dir = PathOf(source.dir);
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            result.errors.push_back({source.dir, "not a folder"});
            continue;
        }
        fs::recursive_directory_iterator it(dir, ec), end;
        if (ec) {
            result.errors.push_back({source.dir, "cannot be read: " + ec.message()});
            continue;
        }
        // `ec` belongs to the walk and `fileEc` to a single file, so trouble with one file does
        // not end the walk. A failed increment turns the iterator into the end iterator, which is
        // why `ec` is looked at again after the loop.
        for (; it != end; it.increment(ec)) {
            if (ec)
                break;
            std::error_code fileEc;
            // The status follows symbolic links, so a link to a regular file is packed, while
            // links to folders are not entered under the iterator's default options.
            if (!it->is_regular_file(fileEc))
                continue;
            const fs::path& path = it->path();
            // Packing into one of the packed folders must not swallow the previous archive.
            if (path.filename() == output.filename() && fs::equivalent(path, output, fileEc)) {
                // fs::equivalent asks whether both paths are the same file, so a different file
                // that merely has the output's name is still packed.
                continue;
            }
            Item item;
            item.path = path;
            item.shown = Utf8Of(path);
            item.source = s;
            item.name = source.folder;
            // With folder "Data" and DIR "/src", the file "/src/a/b.txt" is stored as
            // "Data\a\b.txt".
            for (const fs::path& part : path.lexically_relative(dir)) {
                const std::string piece = Utf8Of(part.u8string());
                // A POSIX file name may hold a backslash; in a stored name it would split the
                // name at the wrong place and send the file to another folder.
                if (piece.find('\\') != std::string::npos) {
                    // The item is still completed and listed, so that the later checks can report
                    // its other problems in the same run; the recorded error keeps anything from
                    // being written.
                    result.errors.push_back(
                        {item.shown, "a file or folder name holding a backslash cannot be stored"});
                }
                item.name += '\\';
                item.name += piece;
            }
            const uintmax_t size = it->file_size(fileEc);
            if (fileEc) {
                result.errors.push_back({item.shown, "cannot be read: " + fileEc.message()});
                continue;
            }
            // The limit keeps a huge unsigned size from becoming negative in the cast.
            item.size = static_cast<int64_t>(std::min<uintmax_t>(size, INT64_MAX));
            items.push_back(std::move(item));
        }
        if (ec)
            result.errors.push_back({source.dir, "cannot be read: " + ec.message()});
    }
    // Messages come in the same order on every run, whatever order the folders list in.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.source, a.shown) < std::tie(b.source, b.shown);
    });
    return items;
}

// Reports every problem it finds instead of stopping at the first, and fills in `raw`, which the
// sort and the index need. PackArchive must therefore run it before either.
void CheckItems(std::vector<Item>& items, PackResult& result) {
    for (Item& item : items) {
        for (const Finding& f : CheckStoredName(0, item.name)) {
            auto& list = f.severity == Severity::Error ? result.errors : result.warnings;
            list.push_back({item.shown, "stored as \"" + item.name + "\": " + f.text});
        }
        if (item.size == 0) {
            result.errors.push_back(
                {item.shown,
                 "empty file: a stored size must be 1 or more, older readers fail on 0"});
        }
        if (auto raw = Utf8ToCp1251(item.name))
            item.raw = std::move(*raw);
    }
    // The lack of files is reported only when nothing else was: an unreadable folder already
    // explains it.
    if (items.empty() && result.errors.empty()) {
        result.errors.push_back({"", "no files to pack: an archive holds at least one entry"});
    } else if (items.size() > static_cast<size_t>(kMaxEntries)) {
        result.errors.push_back({"", std::to_string(items.size()) + " files to pack: an archive " +
                                         "holds at most " + std::to_string(kMaxEntries) +
                                         " entries"});
    }
}

void WarnDuplicateTargets(const std::vector<Item>& items, PackResult& result) {
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < items.size(); ++i) {
        // emplace leaves the first entry in place, so a third file with the same target is also
        // reported against the first. Items must already be in entry order, or "later" in the
        // message would be wrong.
        const auto [it, inserted] = first.emplace(TargetKey(items[i].name), i);
        if (!inserted) {
            result.warnings.push_back(
                {items[i].shown, "stored as \"" + items[i].name + "\", the same target as " +
                                     items[it->second].shown + "; the later entry overwrites it"});
        }
    }
}

// Reads a file in chunks, handing each chunk to `sink`. Fails when the file cannot be read or
// does not hold exactly `size` bytes any more (it changed since it was listed).
template <typename Sink>
bool ReadWhole(const Item& item, std::vector<char>& buffer, std::string& error, Sink&& sink) {
    // The sink gets chunks before the outcome is known, so a caller must discard what it made of
    // them when this returns false. `buffer` must not be empty, or no chunk would ever make
    // progress.
    std::ifstream in(item.path, std::ios::binary);
    if (!in) {
        error = "cannot be opened for reading";
        return false;
    }
    int64_t left = item.size;
    while (left > 0) {
        const auto want = static_cast<std::streamsize>(std::min<int64_t>(left, buffer.size()));
        in.read(buffer.data(), want);
        if (in.gcount() != want) {
            error = "changed while packing: shorter than the " + std::to_string(item.size) +
                    " bytes it had";
            return false;
        }
        sink(buffer.data(), static_cast<size_t>(want));
        left -= want;
    }
    // All expected bytes have arrived; peeking for one more finds a file that has grown. Such a
    // file must fail because its size and all block offsets were fixed beforehand.
    if (in.peek() != std::ifstream::traits_type::eof()) {
        error =
            "changed while packing: longer than the " + std::to_string(item.size) + " bytes it had";
        return false;
    }
    return true;
}

// Reads both files in step, one chunk of each at a time. The items have the same listed size,
// since Deduplicate groups by it, so only their bytes need comparing. A file that cannot be opened
// or read counts as different and keeps a block of its own.
bool SameContent(const Item& a, const Item& b, std::vector<char>& buffer) {
    std::ifstream in(b.path, std::ios::binary);
    std::vector<char> other(buffer.size());
    std::string error;
    bool same = static_cast<bool>(in);
    ReadWhole(a, buffer, error, [&](const char* data, size_t n) {
        // ReadWhole cannot be stopped from the sink, so after the first difference the remaining
        // chunks are read and ignored.
        if (!same)
            return;
        in.read(other.data(), static_cast<std::streamsize>(n));
        same = in.gcount() == static_cast<std::streamsize>(n) &&
               std::equal(data, data + n, other.data());
    });
    return same && error.empty();
}

// Points every item whose content equals an earlier item's at that item's block. Candidates
// are grouped by size and a hash, then compared byte for byte: a hash collision never merges
// two different files.
void Deduplicate(std::vector<Item>& items, PackResult& result, std::vector<char>& buffer) {
    std::map<int64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < items.size(); ++i) bySize[items[i].size].push_back(i);
    for (auto& [size, group] : bySize) {
        // A size that occurs once cannot have a duplicate, which spares reading that file here.
        if (group.size() < 2)
            continue;
        std::map<uint64_t, std::vector<size_t>> byHash;  // hash -> representatives
        for (const size_t i : group) {
            uint64_t hash = 14695981039346656037ull;
            std::string error;
            if (!ReadWhole(items[i], buffer, error, [&](const char* data, size_t n) {
                    for (size_t k = 0; k < n; ++k) {
                        // The cast matters where char is signed: bytes from 128 up would otherwise
                        // be sign-extended and change the upper bits. The product wraps modulo
                        // 2^64.
                        hash = (hash ^ static_cast<unsigned char>(data[k])) * 1099511628211ull;
                    }
                })) {
                result.errors.push_back({items[i].shown, error});
                continue;
            }
            auto& representatives = byHash[hash];
            bool shared = false;
            for (const size_t r : representatives) {
                if (SameContent(items[i], items[r], buffer)) {
                    // `r` is a representative and so owns its block; no item ever points at one
                    // that points elsewhere. Equal files at 0, 3 and 5 give block 0 to all three.
                    // Write counts on this when it looks up offsets.
                    items[i].block = r;
                    shared = true;
                    break;
                }
            }
            if (!shared)
                representatives.push_back(i);
        }
    }
}

// Removes the temporary file unless the archive was moved into place.
class TempFile {
  public:
    explicit TempFile(fs::path path) : path_(std::move(path)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!kept_) {
            // The error_code form keeps the destructor from throwing when the file is already gone
            // or cannot be removed.
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    const fs::path& path() const { return path_; }
    void Keep() { kept_ = true; }

  private:
    fs::path path_;
    bool kept_ = false;
};

// The temporary file lies in the output's own folder, so the final rename stays within one file
// system. "out.dt" becomes "out.dt.", 16 hexadecimal digits and ".part".
fs::path TempNameBeside(const fs::path& output) {
    std::random_device random;
    const auto tag = (uint64_t{random()} << 32) ^ random();
    char hex[17];
    for (int i = 15; i >= 0; --i) hex[15 - i] = "0123456789abcdef"[(tag >> (i * 4)) & 15];
    hex[16] = 0;
    fs::path temp = output;
    temp += std::string(".") + hex + ".part";
    return temp;
}

void Append32(std::string& out, int32_t value) {
    unsigned char b[4];
    EncodeInt32(b, value);
    out.append(reinterpret_cast<const char*>(b), 4);
}

// Works in two passes: the index comes before the data and holds its offsets, so the whole layout
// is computed first and then written in exactly that order. Any change to what is written needs
// the same change in the computed positions.
bool Write(PackResult& result, const PackOptions& options, std::vector<Item>& items,
           std::vector<char>& buffer) {
    // Layout: count, index, then each distinct block once, in entry order, then the trailer.
    std::vector<int64_t> blockOffset(items.size(), -1);
    int64_t position = 4;
    // An index record is the ignored word, the name, its zero byte and the offset. One entry with
    // a 10-byte name takes 19 bytes, so its block starts at 4 + 19 = 23.
    for (const Item& item : items) position += 4 + static_cast<int64_t>(item.raw.size()) + 1 + 4;
    PackProgress progress;
    progress.filesTotal = static_cast<int>(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        result.contentBytes += items[i].size;
        // A duplicate counts as content and as saved bytes but gets no offset of its own; its -1
        // is never used, because the index looks up the owner's.
        if (items[i].block != i) {
            result.savedBytes += items[i].size;
            continue;
        }
        blockOffset[i] = position;
        position += 4 + items[i].size;
        progress.bytesTotal += items[i].size;
        ++result.blocks;
    }
    if (options.signer)
        position += kSignatureRecordSize;
    if (options.integrity)
        position += kTrailerSize;
    // This has to precede the casts to int32 below: with the total within the limit, the offsets
    // and sizes written there fit as well.
    if (position > kMaxFileSize) {
        result.errors.push_back({"", "the archive would be " + std::to_string(position) +
                                         " bytes; it must stay below 2 GiB (2147483648 bytes)"});
        return false;
    }
    result.archiveBytes = position;

    std::string head;
    Append32(head, static_cast<int32_t>(items.size()));
    for (const Item& item : items) {
        const bool first = &item == &items.front();
        // The first record's ignored word lies at bytes 4 to 7, right behind the count, which is
        // where the integrity declaration is looked for.
        Append32(head, first && options.integrity ? kIntegrityDeclaration : 0);
        head += item.raw;
        head += '\0';
        Append32(head, static_cast<int32_t>(blockOffset[item.block]));
    }

    const fs::path output = PathOf(options.output);
    // Declared before `out`, so that on an early return the stream is destroyed and closed first
    // and the file removed afterwards; some platforms refuse to remove an open file.
    TempFile temp(TempNameBeside(output));
    std::ofstream out(temp.path(), std::ios::binary | std::ios::trunc);
    if (!out) {
        result.errors.push_back({options.output, "cannot create " + Utf8Of(temp.path())});
        return false;
    }
    Hash128 hash128;
    std::unique_ptr<Sha256> sha256 = options.signer ? options.signer->NewSha256() : nullptr;
    // Index and blocks go into both hashes. The signature record is handled apart, because its
    // signature can be part of the integrity hash but not of the message it signs.
    auto hash = [&](const void* data, size_t n) {
        hash128.Update(data, n);
        if (sha256)
            sha256->Update(data, n);
    };
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    hash(head.data(), head.size());
    // A failed write ends the loop without a message here; the stream keeps its failed state and
    // the test after close() reports it.
    for (size_t i = 0; i < items.size() && out; ++i) {
        if (items[i].block != i) {
            ++progress.filesDone;
            continue;
        }
        std::string size;
        Append32(size, static_cast<int32_t>(items[i].size));
        out.write(size.data(), 4);
        hash(size.data(), 4);
        std::string error;
        const bool read = ReadWhole(items[i], buffer, error, [&](const char* data, size_t n) {
            out.write(data, static_cast<std::streamsize>(n));
            hash(data, n);
            progress.bytesDone += static_cast<int64_t>(n);
            if (options.progress)
                options.progress(progress);
        });
        if (!read) {
            result.errors.push_back({items[i].shown, error});
            return false;
        }
        ++progress.filesDone;
        if (options.progress)
            options.progress(progress);
    }
    if (options.signer) {
        std::string record;
        // The result needs no test: PackArchive has already tried the same version and refused one
        // that does not fit.
        SignedHead(options.signer->KeyId(), options.version, record);
        sha256->Update(record.data(), record.size());
        const std::optional<Sha256Digest> digest = sha256->Result();
        const std::optional<RawSignature> signature =
            digest ? options.signer->Sign(*digest) : std::nullopt;
        if (!signature) {
            result.errors.push_back({options.output, "signing failed"});
            return false;
        }
        record.append(reinterpret_cast<const char*>(signature->data()), signature->size());
        out.write(record.data(), static_cast<std::streamsize>(record.size()));
        // The integrity hash takes all 128 bytes, signature included, so this has to wait until
        // signing is done and come before the trailer is made.
        hash128.Update(record.data(), record.size());
    }
    if (options.integrity) {
        // `position` is the precomputed total and already includes these 32 bytes, as the
        // trailer's size field requires.
        const std::string trailer = IntegrityTrailer(hash128.Result(), position);
        out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    }
    // Closing flushes what is still buffered, so a full disk may show only now. The test must come
    // after it and before the rename, or a cut archive could replace a good one.
    out.close();
    if (!out) {
        result.errors.push_back(
            {options.output, "writing " + Utf8Of(temp.path()) + " failed (is the disk full?)"});
        return false;
    }
    std::error_code ec;
    fs::rename(temp.path(), output, ec);
    if (ec) {
        result.errors.push_back({options.output, "cannot be replaced: " + ec.message()});
        return false;
    }
    // Only from here on does the destructor leave the path alone; every earlier return removes the
    // partial file.
    temp.Keep();
    return true;
}

}  // namespace

PackResult PackArchive(const PackOptions& options) {
    PackResult result;
    std::string head;
    // A trial run with an all-zero key id, just to learn whether the version fits before any file
    // is read. Signing needs the integrity record because the signature record is found by
    // counting back from the end past the trailer.
    if (options.signer && (!options.integrity || !SignedHead({}, options.version, head))) {
        result.errors.push_back(
            {"", options.integrity
                     ? "the version \"" + options.version + "\" is longer than 16 bytes"
                     : "a signed archive carries the integrity record"});
        return result;
    }
    std::vector<Item> items = Collect(options, result);
    CheckItems(items, result);
    if (!result.errors.empty())
        return result;

    // Byte order of the 1251 names; equal names keep the order of their FOLDER=DIR pairs.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return std::tie(a.raw, a.source) < std::tie(b.raw, b.source);
    });
    // Has to follow the sort, since `block` is a position in the sorted vector. Without
    // deduplication every item simply stays its own owner.
    for (size_t i = 0; i < items.size(); ++i) items[i].block = i;
    WarnDuplicateTargets(items, result);
    result.entries = static_cast<int>(items.size());

    std::vector<char> buffer(kChunk);
    if (options.dedupe) {
        Deduplicate(items, result, buffer);
        // Deduplicate reads files again and may find one changed or unreadable since it was
        // listed; nothing has been written at this point.
        if (!result.errors.empty())
            return result;
    }
    result.written = Write(result, options, items, buffer);
    return result;
}

}  // namespace archive
