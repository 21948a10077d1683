/*
 * Feeds a format-2 archive to the run as a stream of checked records and decoded contents. Scan
 * goes through the whole index first, keeps the total size, then opens the index again so that
 * Next hands out records from the first one. CopyTo decodes one entry into its target and turns
 * the decoder's last step into the run's own result. The index reader and the entry reader share
 * one archive handle.
 */
#include "Format2Source.h"

namespace f2 = archive::format2;

Format2Source::Format2Source(SysFile& archive, const archive::SignatureCrypto* crypto)
    : archive_(archive), index_(archive), reader_(crypto) {}

// Only a failed read stays apart, since it says nothing against the archive's bytes; every other
// error means a broken format.
EntrySource::IndexEnd Format2Source::EndOf(f2::IndexError error) {
    switch (error) {
        case f2::IndexError::None:
            return IndexEnd::Complete;
        case f2::IndexError::ReadFailed:
            return IndexEnd::ReadFailed;
        default:
            return IndexEnd::FormatError;
    }
}

EntrySource::IndexEnd Format2Source::Scan() {
    if (index_.Open() != f2::IndexError::None)
        return End();
    EntryRecord record;
    // The body is empty because Next itself checks each record and adds up the sizes.
    while (index_.Next(record)) {
    }
    if (index_.Error() != f2::IndexError::None)
        return End();
    total_ = index_.TotalSize();
    // The run's pass starts again at the first record.
    return EndOf(index_.Open());
}

std::optional<int64_t> Format2Source::FileSize(const EntryRecord& entry) {
    // No file system holds more; such a record could never be made whole.
    if (entry.size > uint64_t{INT64_MAX})
        return std::nullopt;
    return static_cast<int64_t>(entry.size);
}

EntrySource::Copy Format2Source::CopyTo(const EntryRecord& entry, int64_t, SysFile& target,
                                        ContentCopier&, const ContentCopier::Progress& progress) {
    using Step = f2::Format2EntryReader::Step;
    reader_.Start(archive_, entry, Kind());
    for (;;) {
        switch (reader_.Next()) {
            case Step::Chunk: {
                const auto chunk = reader_.Chunk();
                const auto n = static_cast<int64_t>(chunk.size());
                // Chunks are written before the final verdict, so any result but Copied can leave
                // partial or wrong bytes in the target.
                if (target.Write(chunk.data(), n) != n)
                    return Copy::WriteFailed;
                // A chunk shorter than kChunkSize is written but not reported.
                if (progress && chunk.size() == f2::Format2EntryReader::kChunkSize)
                    progress(static_cast<int64_t>(reader_.Delivered()));
                break;
            }
            case Step::Done:
                return Copy::Copied;
            case Step::ReadFailed:
            // A hash that cannot be computed tells nothing about the bytes.
            case Step::HashFailed:
                return Copy::ReadFailed;
            case Step::NoMemory:
                return Copy::NoMemory;
            case Step::Damaged:
            case Step::Longer:
            case Step::Shorter:
            case Step::WindowTooLarge:
            case Step::HashMismatch:
                return Copy::Damaged;
        }
    }
}
