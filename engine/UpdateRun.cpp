#include "UpdateRun.h"

#include <new>
#include <optional>
#include <set>

#include "ArchiveIntegrity.h"
#include "ArchiveReader.h"
#include "CheckedCopy.h"
#include "HeldFolders.h"
#include "IntegrityStep.h"
#include "StagingFile.h"

namespace {

std::string ArchiveOpenText(const std::string& archivePath) {
    return "Ошибка чтения архива: " + Quoted(archivePath) + ".";
}

std::string DamagedText(const std::string& archivePath) {
    return "Архив повреждён: " + Quoted(archivePath) + ".";
}

std::string NotSignedText(const std::string& archivePath) {
    return "Подпись архива не подтверждена: " + Quoted(archivePath) + ".";
}

std::string OtherVersionText(const std::string& archivePath) {
    return "Архив подписан для другой версии программы: " + Quoted(archivePath) + ".";
}

constexpr const char* kOutOfMemory = "Out of memory";

std::string FormatText(const std::string& archivePath) {
    return "Ошибка в формате архива: " + Quoted(archivePath) + ".";
}

std::string FolderText(const std::string& folder) {
    return "Ошибка создания директории: " + Quoted(folder) + ".";
}

std::string EntryReadText(const std::string& archivePath, const std::string& target) {
    return "Ошибка чтения архива: " + Quoted(archivePath) + ", " + Quoted(target) + ".";
}

std::string WriteText(const std::string& target) {
    return "Ошибка записи файла: " + Quoted(target) + ".";
}

// A host may keep Paused set across calls; the run waits, letting events run, until it clears.
// True when the user aborted.
bool PausedThenAborted(UpdateHost& host, SystemServices& sys) {
    while (host.IsPaused()) {
        sys.Sleep(1);
        host.ProcessEvents();
    }
    return host.IsAborted();
}

// What tells a changed archive from the one the check read.
struct ArchiveStamp {
    int64_t size = -1;
    int64_t lastWrite = -1;
    bool operator==(const ArchiveStamp&) const = default;
};

ArchiveStamp StampOf(SysFile& archive) {
    return {archive.Size(), archive.LastWriteTime()};
}

// The counter wraps like the 32-bit integer it is, when shared blocks push it past 2 GiB.
int32_t AddWrapping(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

class Extraction {
  public:
    // `sealed`: the stamp of a sealed archive when it was checked; each entry's bytes are
    // placed only while the archive still has it.
    Extraction(UpdateHost& host, SystemServices& sys, SysFile& archive,
               const std::string& archivePath, TMessages& report, bool overwrite,
               std::optional<ArchiveStamp> sealed)
        : host_(host),
          sys_(sys),
          archive_(archive),
          archivePath_(archivePath),
          report_(report),
          overwrite_(overwrite),
          sealed_(sealed),
          folders_(sys) {}

    // A file server may let a copy over the archive through all the same.
    bool ArchiveUnchanged() const { return !sealed_ || StampOf(archive_) == *sealed_; }

    // False when the run must stop; the reason, if any, is in the report.
    bool HandleEntry(const TFileItem& item) {
        current_ = item.Name;
        auto [folder, fileName] = SplitFilePath(item.Name);
        host_.SetFileCaption("Файл: " + fileName + "...");
        // Obtained before anything on disk changes, so that a lack of memory changes nothing.
        copier_.Reserve();
        folder = ExpandPathMacros(sys_, folder);
        const std::string target = folder + "\\" + fileName;
        current_ = target;
        // A folder that is there but refused (a junction on the way) meets the write-failure
        // question below, as any target that cannot be written.
        const HeldFolders::Place place = folders_.Open(folder, fileName);
        if (!place.folder && !DirExistsQuiet(sys_, folder)) {
            return Fail(FolderText(folder));
        }

        const auto size = ReadStoredSize(archive_, item.Offset);
        if (!size) {
            return Fail(EntryReadText(archivePath_, target));
        }
        EntryOutcome outcome = EntryOutcome::KeptExisting;
        if (overwrite_ || !FileExistsQuiet(sys_, target)) {
            if (*size < 0) {
                return Fail(EntryReadText(archivePath_, target));
            }
            if (!WriteTarget(place, folder, fileName, target, item.Offset, *size, outcome)) {
                return false;
            }
        }
        host_.EntryDone(target, outcome, {});

        BytesDone = AddWrapping(BytesDone, *size);
        host_.SetGaugePosition(BytesDone);
        host_.ProcessEvents();
        return true;
    }

    // The target of the entry being handled, or its stored name before the target is known.
    const std::string& Current() const { return current_; }

  private:
    static constexpr int64_t kProgressStep = int64_t{4} << 20;
    static_assert(kProgressStep % ContentCopier::kChunkSize == 0);

    bool Fail(std::string text) {
        host_.EntryDone(current_, EntryOutcome::Failed, text);
        report_.Error = std::move(text);
        return false;
    }

    // Puts the block's content in the target's place. True when written, or when the user
    // chose to skip a target that cannot be written; `outcome` tells which.
    bool WriteTarget(HeldFolders::Place place, const std::string& folder,
                     const std::string& fileName, const std::string& target, int32_t offset,
                     int32_t size, EntryOutcome& outcome) {
        for (bool retry = false;; retry = true) {
            if (retry) {
                place = folders_.Open(folder, fileName);
            }
            if (place.folder && cleanedFolders_.insert(place.folder).second) {
                StagingFile::RemoveLeftovers(sys_, *place.folder);
            }
            const Staged staged = place.folder
                                      ? WriteStaged(*place.folder, place.name, target, offset, size)
                                      : Staged::Unwritable;
            if (staged == Staged::Stop) {
                return false;
            }
            if (staged == Staged::Placed) {
                outcome = EntryOutcome::Written;
                return true;
            }
            // A target that another program still holds may yet be opened and rewritten in
            // place, the only way to update it.
            if (staged == Staged::TargetHeld) {
                if (auto file = OpenInUse(*place.folder, place.name, target)) {
                    outcome = EntryOutcome::Written;
                    return WriteInPlace(std::move(file), target, offset, size);
                }
            }
            // The user has already confirmed the abort: the run ends as asked, no question.
            if (host_.IsAborted()) {
                return Fail(WriteText(target));
            }
            const int answer = host_.AskUser(WriteText(target), kAbortRetryIgnore);
            if (answer == kAnswerAbort) {
                return Fail(WriteText(target));
            }
            if (answer != kAnswerRetry) {
                outcome = EntryOutcome::WriteIgnored;
                return true;
            }
        }
    }

    enum class Staged {
        Placed,
        TargetHeld,  // complete, but another program holds the target
        Unwritable,  // the target's folder took no complete file: a write failure
        Stop,        // the archive failed; the reason is in the report
    };

    // The content goes to a file beside the target first, so that a failure or a kill
    // before it is complete and on the disk leaves the old target as it was. Whatever
    // does not take the target's place is deleted on return, before anything else is
    // written, so that its space is free again.
    Staged WriteStaged(SysFolder& folder, const std::string& fileName, const std::string& target,
                       int32_t offset, int32_t size) {
        StagingFile staged(sys_, folder);
        SysFile* file = staged.Create();
        if (!file) {
            return Staged::Unwritable;
        }
        // A retry starts the content again.
        if (!archive_.Seek(int64_t{offset} + 4)) {
            Fail(EntryReadText(archivePath_, target));
            return Staged::Stop;
        }
        switch (Copy(*file, size)) {
            case ContentCopier::ReadFailed:
                Fail(EntryReadText(archivePath_, target));
                return Staged::Stop;
            case ContentCopier::WriteFailed:
                return Staged::Unwritable;
            case ContentCopier::Copied:
                break;
        }
        if (!ArchiveUnchanged()) {
            Fail(DamagedText(archivePath_));
            return Staged::Stop;
        }
        switch (staged.PutInPlaceOf(fileName)) {
            case StagingFile::Placed::Done:
                return Staged::Placed;
            case StagingFile::Placed::TargetInUse:
                return Staged::TargetHeld;
            case StagingFile::Placed::Failed:
                break;
            case StagingFile::Placed::NotConfirmed:
                // The new file already stands in the target's place: neither "kept the old
                // file" nor a retry can be told truthfully.
                Fail(WriteText(target));
                return Staged::Stop;
        }
        return Staged::Unwritable;
    }

    // The old target opened for writing, when it is there and lets itself be opened.
    std::unique_ptr<SysFile> OpenInUse(SysFolder& folder, const std::string& fileName,
                                       const std::string& target) {
        return FileExistsQuiet(sys_, target) ? sys_.OpenExistingForWriting(folder, fileName)
                                             : nullptr;
    }

    bool WriteInPlace(std::unique_ptr<SysFile> file, const std::string& target, int32_t offset,
                      int32_t size) {
        // Checked before the first byte goes in: a cut archive would leave the file torn.
        if (!BlockInsideArchive(archive_, offset, size) || !archive_.Seek(int64_t{offset} + 4)) {
            return Fail(EntryReadText(archivePath_, target));
        }
        switch (Copy(*file, size)) {
            case ContentCopier::ReadFailed:
                return Fail(EntryReadText(archivePath_, target));
            case ContentCopier::WriteFailed:
                return Fail(WriteText(target));
            case ContentCopier::Copied:
                break;
        }
        if (!ArchiveUnchanged()) {
            return Fail(DamagedText(archivePath_));
        }
        // The old file keeps its length otherwise; a delayed write error shows at the flush
        // or the close.
        if (!file->Truncate() || !file->Flush() || !file->Close()) {
            return Fail(WriteText(target));
        }
        return true;
    }

    // Copies the content from the archive's position, letting the window answer after every
    // few megabytes of a large file, and a waiting caller between any two pieces.
    ContentCopier::Result Copy(SysFile& file, int32_t size) {
        const auto progress = [&](int64_t copied) {
            if (copied % kProgressStep == 0 && copied < size) {
                host_.SetGaugePosition(AddWrapping(BytesDone, static_cast<int32_t>(copied)));
                host_.ProcessEvents();
            } else {
                host_.BetweenPieces();
            }
        };
        return copier_.Copy(archive_, file, size, progress);
    }

    UpdateHost& host_;
    SystemServices& sys_;
    SysFile& archive_;
    const std::string& archivePath_;
    TMessages& report_;
    bool overwrite_;
    std::optional<ArchiveStamp> sealed_;
    ContentCopier copier_;
    std::string current_;
    std::set<const SysFolder*> cleanedFolders_;
    HeldFolders folders_;
};

}  // namespace

bool ExtractArchive(UpdateHost& host, SystemServices& sys, const std::string& archivePath,
                    TMessages& report, bool overwrite,
                    const archive::SignatureRequirement* signature) {
    // Nobody may write a sealed archive while the run holds it, so that what is applied is
    // what was checked. One that another program is writing is read as before when plain;
    // sealed, it is refused.
    std::unique_ptr<SysFile> archive = sys.OpenForReading(archivePath, OthersMay::OnlyRead);
    const bool othersWrite = !archive;
    if (othersWrite) {
        archive = sys.OpenForReading(archivePath, OthersMay::ReadAndWrite);
    }
    if (!archive ||
        (othersWrite && archive::DeclaresIntegrity(*archive) != archive::Declaration::None)) {
        report.Error = ArchiveOpenText(archivePath);
        return false;
    }
    const ArchiveStamp checked = StampOf(*archive);
    // A keyed run applies its own copy of the bytes it checked: the deny-write sharing above
    // is the storage's word, and a file server may keep it or not, or serve other bytes.
    std::unique_ptr<SysFile> copy;
    std::optional<CheckedCopy> copying;
    if (signature) {
        copy = sys.CreatePrivateFile();
        if (!copy) {
            report.Error = ArchiveOpenText(archivePath);
            return false;
        }
        copying.emplace(*archive, *copy);
    }
    ArchiveCheck check = ArchiveCheck::Damaged;
    try {
        check = CheckDeclaredArchive(
            host, copying ? static_cast<SysFile&>(*copying) : *archive,
            [&] { return !PausedThenAborted(host, sys); }, signature);
    } catch (const std::bad_alloc&) {
        report.Error = kOutOfMemory;
        return false;
    }
    // Sealed by its writer while it was looked at: still being written, refused as above.
    if (othersWrite && (check == ArchiveCheck::Intact || check == ArchiveCheck::Damaged)) {
        report.Error = ArchiveOpenText(archivePath);
        return false;
    }
    switch (check) {
        case ArchiveCheck::Plain:
        case ArchiveCheck::Intact:
            break;
        case ArchiveCheck::Stopped:
            return false;
        case ArchiveCheck::Damaged:
            report.Error = DamagedText(archivePath);
            return false;
        case ArchiveCheck::Unreadable:
            report.Error = ArchiveOpenText(archivePath);
            return false;
        case ArchiveCheck::NotSigned:
            report.Error = NotSignedText(archivePath);
            return false;
        case ArchiveCheck::OtherVersion:
            report.Error = OtherVersionText(archivePath);
            return false;
    }
    std::optional<ArchiveStamp> sealed;
    if (check == ArchiveCheck::Intact)
        sealed = checked;
    if (copying) {
        // Only an intact, signed archive comes this far in a keyed run.
        const bool complete = copying->Complete(checked.size);
        copying.reset();
        if (!complete || !copy->Seek(0)) {
            report.Error = ArchiveOpenText(archivePath);
            return false;
        }
        archive = std::move(copy);
        sealed = StampOf(*archive);
    }
    const ArchiveIndex index = ReadArchiveIndex(*archive);
    // A checked archive holds its whole index: one that comes short was not read as it was
    // checked (storage that failed for a moment), and a prefix of it is no update.
    if (sealed && index.cutShort) {
        report.Error = ArchiveOpenText(archivePath);
        return false;
    }
    // An update without entries is no format's: a count out of range, or a file too short to
    // hold one (a download cut before its first entry).
    if (index.countOutOfRange || index.noCount) {
        report.Error = FormatText(archivePath);
    }
    if (index.items.empty()) {
        host.ProcessEvents();
        return !PausedThenAborted(host, sys);
    }

    Extraction extraction(host, sys, *archive, archivePath, report, overwrite, sealed);
    for (const TFileItem& item : index.items) {
        // A file server may let a copy over the archive through all the same.
        if (!extraction.ArchiveUnchanged()) {
            report.Error = DamagedText(archivePath);
            return false;
        }
        // A failure raised by the system while one entry is handled ends the run with its text.
        try {
            if (!extraction.HandleEntry(item)) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            report.Error = kOutOfMemory;
            host.EntryDone(extraction.Current(), EntryOutcome::Failed, report.Error);
            return false;
        } catch (const std::exception& e) {
            report.Error = e.what();
            host.EntryDone(extraction.Current(), EntryOutcome::Failed, report.Error);
            return false;
        }
        if (PausedThenAborted(host, sys)) {
            return false;
        }
    }
    return true;
}

bool RunUpdate(UpdateHost& host, SystemServices& sys, bool overwrite,
               const archive::SignatureRequirement* signature) {
    TMessages report;
    BytesTotal = 0;
    BytesDone = 0;
    const std::string archivePath = SourceDir + "\\" + kArchiveName;
    BytesTotal = FileSizeOf(sys, archivePath);
    host.SetGaugeMax(BytesTotal);
    host.SetGaugeVisible(true);
    // A missing archive (a download cut short, one a virus scanner took away, a share not
    // mounted) applies nothing: the run failed, whatever there was to do.
    if (!FileExistsQuiet(sys, archivePath)) {
        report.Error = ArchiveOpenText(archivePath);
    } else {
        ExtractArchive(host, sys, archivePath, report, overwrite, signature);
        if (!host.IsAborted() && report.Warning.empty() && report.Error.empty()) {
            host.SetGaugePosition(BytesTotal);
        }
    }

    if (host.IsAborted()) {
        return false;
    }
    if (!report.Warning.empty()) {
        host.ShowWarning(report.Warning);
        return false;
    }
    if (!report.Error.empty()) {
        host.ShowError("Ошибка", report.Error);
        return false;
    }
    return true;
}
