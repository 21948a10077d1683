/*
 * Turns the source folders into an ordered list of items, marks those with equal content and
 * carries the finished archive to its place. Collect fixes the order; Deduplicate then stores
 * indexes into that list in block, so reordering it afterwards would break them. File errors are
 * gathered in PackResult and the work goes on where it can. ArchiveOut needs Open, then Put, then
 * PutSignatureRecord when signing, then Finish, and the old output stays untouched until Finish
 * renames the temporary file over it.
 */
#include "PackInput.h"

#include <algorithm>
#include <map>
#include <random>
#include <system_error>
#include <tuple>

#include "ArchiveCheck.h"

namespace fs = std::filesystem;

namespace archive::pack {

// Plain char text would be read in the platform's narrow encoding, on Windows the code page;
// char8_t text is taken as UTF-8.
fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const fs::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

namespace {

std::string Utf8Of(const std::u8string& s) {
    return std::string(s.begin(), s.end());
}

// Reads b alongside a in chunks of the same length, which fit because other is as large as buffer.
// A mismatch or a failed read of either file gives false: the items then merely keep separate
// blocks.
bool SameContent(const Item& a, const Item& b, std::vector<char>& buffer) {
    std::ifstream in(b.path, std::ios::binary);
    std::vector<char> other(buffer.size());
    std::string error;
    bool same = static_cast<bool>(in);
    ReadWhole(a, buffer, error, [&](const char* data, size_t n) {
        if (!same)
            return;
        in.read(other.data(), static_cast<std::streamsize>(n));
        same = in.gcount() == static_cast<std::streamsize>(n) &&
               std::equal(data, data + n, other.data());
    });
    return same && error.empty();
}

}  // namespace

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
        // A failed increment ends the walk of this folder only. Items found before it stay in the
        // list, and the error is added after the loop.
        for (; it != end; it.increment(ec)) {
            if (ec)
                break;
            std::error_code fileEc;
            // A link to a file counts as a file, but the iterator does not descend into linked
            // folders by default.
            if (!it->is_regular_file(fileEc))
                continue;
            const fs::path& path = it->path();
            // Packing into one of the packed folders must not swallow the previous archive.
            if (path.filename() == output.filename() && fs::equivalent(path, output, fileEc)) {
                continue;
            }
            Item item;
            item.path = path;
            item.shown = Utf8Of(path);
            item.source = s;
            item.name = source.folder;
            // With folder "data" and DIR "in", the file in/maps/a.txt is stored as
            // data\maps\a.txt.
            for (const fs::path& part : path.lexically_relative(dir)) {
                const std::string piece = Utf8Of(part.u8string());
                // A POSIX file name may hold a backslash; in a stored name it would split the
                // name at the wrong place and send the file to another folder.
                if (piece.find('\\') != std::string::npos) {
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

void WarnDuplicateTargets(const std::vector<Item>& items, PackResult& result) {
    std::map<std::string, size_t> first;
    for (size_t i = 0; i < items.size(); ++i) {
        // The first index stays in the map, so a third item with the same target is also reported
        // against the first.
        const auto [it, inserted] = first.emplace(TargetKey(items[i].name), i);
        if (!inserted) {
            result.warnings.push_back(
                {items[i].shown, "stored as \"" + items[i].name + "\", the same target as " +
                                     items[it->second].shown + "; the later entry overwrites it"});
        }
    }
}

// A file whose size no other item has is not read here. Only a match writes block; other items
// keep the value they came with. The buffer must not be empty, or ReadWhole would never advance.
void Deduplicate(std::vector<Item>& items, PackResult& result, std::vector<char>& buffer) {
    std::map<int64_t, std::vector<size_t>> bySize;
    for (size_t i = 0; i < items.size(); ++i) bySize[items[i].size].push_back(i);
    for (auto& [size, group] : bySize) {
        if (group.size() < 2)
            continue;
        std::map<uint64_t, std::vector<size_t>> byHash;  // hash -> representatives
        for (const size_t i : group) {
            uint64_t hash = 14695981039346656037ull;
            std::string error;
            if (!ReadWhole(items[i], buffer, error, [&](const char* data, size_t n) {
                    for (size_t k = 0; k < n; ++k) {
                        hash = (hash ^ static_cast<unsigned char>(data[k])) * 1099511628211ull;
                    }
                })) {
                result.errors.push_back({items[i].shown, error});
                continue;
            }
            // Indexes rise within a group, so a representative is the earliest item with its
            // content. Empty files give no chunks, keep the starting hash and share the first
            // one's block.
            auto& representatives = byHash[hash];
            bool shared = false;
            for (const size_t r : representatives) {
                if (SameContent(items[i], items[r], buffer)) {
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

fs::path TempNameBeside(const fs::path& output) {
    std::random_device random;
    const auto tag = (uint64_t{random()} << 32) ^ random();
    char hex[17];
    // Highest four bits first: i = 15 shifts by 60 and fills hex[0], i = 0 fills hex[15].
    for (int i = 15; i >= 0; --i) hex[15 - i] = "0123456789abcdef"[(tag >> (i * 4)) & 15];
    hex[16] = 0;
    fs::path temp = output;
    temp += std::string(".") + hex + ".part";
    return temp;
}

// Only picks the name; the file appears in Open. The options are held by reference and must
// outlive this object. As out_ is declared after temp_, it is destroyed and closed first, before
// temp_ tries to remove the file.
ArchiveOut::ArchiveOut(const PackOptions& options)
    : options_(options),
      temp_(TempNameBeside(PathOf(options.output))),
      sha256_(options.signer ? options.signer->NewSha256() : nullptr) {}

bool ArchiveOut::Open(PackResult& result) {
    out_.open(temp_.path(), std::ios::binary | std::ios::trunc);
    if (!out_)
        result.errors.push_back({options_.output, "cannot create " + Utf8Of(temp_.path())});
    return static_cast<bool>(out_);
}

void ArchiveOut::Put(const void* data, size_t size) {
    out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    hash128_.Update(data, size);
    if (sha256_)
        sha256_->Update(data, size);
}

// Needs a signer, and comes after the last Put that the signature is to cover. The head goes into
// the SHA-256 before signing, so it is signed too. The signature cannot cover itself, but hash128_
// takes in the whole record, so Digest must be called after this.
bool ArchiveOut::PutSignatureRecord(PackResult& result) {
    std::string record;
    SignedHead(options_.signer->KeyId(), options_.version, record);
    sha256_->Update(record.data(), record.size());
    const std::optional<Sha256Digest> digest = sha256_->Result();
    const std::optional<RawSignature> signature =
        digest ? options_.signer->Sign(*digest) : std::nullopt;
    if (!signature) {
        result.errors.push_back({options_.output, "signing failed"});
        return false;
    }
    record.append(reinterpret_cast<const char*>(signature->data()), signature->size());
    out_.write(record.data(), static_cast<std::streamsize>(record.size()));
    hash128_.Update(record.data(), record.size());
    return true;
}

bool ArchiveOut::Finish(const std::string& trailer, PackResult& result) {
    out_.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
    // Closing flushes what is still buffered, so a write error may show only now; the check has to
    // follow it.
    out_.close();
    if (!out_) {
        result.errors.push_back(
            {options_.output, "writing " + Utf8Of(temp_.path()) + " failed (is the disk full?)"});
        return false;
    }
    std::error_code ec;
    // The temporary file lies in the output's folder, so this is a rename within one folder, not a
    // copy. If it fails, temp_ is not kept and its destructor removes the file.
    fs::rename(temp_.path(), PathOf(options_.output), ec);
    if (ec) {
        result.errors.push_back({options_.output, "cannot be replaced: " + ec.message()});
        return false;
    }
    temp_.Keep();
    return true;
}

}  // namespace archive::pack
