#pragma once
// Format 1's entries for the run: the index read whole (at most 1024 records), each block
// copied as it is stored.

#include <vector>

#include "EntrySource.h"
#include "Global.h"

class Format1Source final : public EntrySource {
  public:
    // `archive` stays the caller's and must outlive this object.
    Format1Source(SysFile& archive, std::vector<TFileItem> items);

    void Reserve() override {}
    bool Next(EntryRecord& entry) override;
    IndexEnd End() const override { return IndexEnd::Complete; }
    std::optional<int64_t> FileSize(const EntryRecord& entry) override;
    Copy CopyTo(const EntryRecord& entry, int64_t size, SysFile& target, ContentCopier& copier,
                const ContentCopier::Progress& progress) override;
    bool FillsInPlaceFromArchive() const override { return true; }
    InPlace FillInPlaceFromArchive(const EntryRecord& entry, int64_t size, SysFile& target,
                                   ContentCopier& copier,
                                   const ContentCopier::Progress& progress) override;

  private:
    SysFile& archive_;
    std::vector<TFileItem> items_;
    size_t next_ = 0;
};
