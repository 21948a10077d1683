#pragma once
// Format 2's entries for the run: the index streamed record by record, never held whole, and
// each entry's bytes decoded and checked by one entry reader that serves the whole run.

#include "ArchiveSignature.h"
#include "EntrySource.h"
#include "Format2EntryReader.h"
#include "Format2IndexReader.h"

class Format2Source final : public EntrySource {
  public:
    // `archive` stays the caller's and must outlive this object. `crypto` gives the SHA-256
    // of archives of that kind.
    Format2Source(SysFile& archive, const archive::SignatureCrypto* crypto);

    // Reads the whole index once, before anything is written, so that a record that breaks a
    // rule refuses the archive whole; then stands before the first record for Next. Tells the
    // entries' total size.
    IndexEnd Scan();
    archive::format2::HashKind Kind() const { return index_.header().kind; }
    bool Signed() const { return index_.Signed(); }
    // The sum of the files' sizes, once Scan went through.
    uint64_t TotalSize() const { return total_; }

    void Reserve() override { reader_.Reserve(); }
    bool Next(EntryRecord& entry) override { return index_.Next(entry); }
    IndexEnd End() const override { return EndOf(index_.Error()); }
    std::optional<int64_t> FileSize(const EntryRecord& entry) override;
    Copy CopyTo(const EntryRecord& entry, int64_t size, SysFile& target, ContentCopier& copier,
                const ContentCopier::Progress& progress) override;
    // Decoding starts at an entry's first byte: a held target is filled from its staged copy
    // only.
    bool FillsInPlaceFromArchive() const override { return false; }
    InPlace FillInPlaceFromArchive(const EntryRecord&, int64_t, SysFile&, ContentCopier&,
                                   const ContentCopier::Progress&) override {
        return InPlace::ReadFailed;
    }

  private:
    static IndexEnd EndOf(archive::format2::IndexError error);

    SysFile& archive_;
    archive::format2::Format2IndexReader index_;
    archive::format2::Format2EntryReader reader_;
    uint64_t total_ = 0;
};
