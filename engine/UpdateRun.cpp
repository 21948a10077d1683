#include "UpdateRun.h"

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "ArchiveIntegrity.h"
#include "ArchiveReader.h"
#include "CheckedCopy.h"
#include "Format1Source.h"
#include "Format2Source.h"
#include "GaugeScale.h"
#include "HeldFolders.h"
#include "InPlaceWrite.h"
#include "IntegrityStep.h"
#include "SideThread.h"
#include "StagingFile.h"
#include "TargetKey.h"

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

std::string FileCaption(const std::string& fileName) {
    return "Файл: " + fileName + "...";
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

class Extraction {
  public:
    // `sealed`: the stamp of a sealed archive when it was checked; each entry's bytes are
    // placed only while the archive still has it. `shift`: the gauge's scale (GaugeShift).
    Extraction(UpdateHost& host, SystemServices& sys, SysFile& archive, EntrySource& source,
               const std::string& archivePath, TMessages& report, bool overwrite,
               std::optional<ArchiveStamp> sealed, int shift)
        : host_(host),
          sys_(sys),
          archive_(archive),
          source_(source),
          archivePath_(archivePath),
          report_(report),
          overwrite_(overwrite),
          sealed_(sealed),
          shift_(shift),
          done_(uint64_t{static_cast<uint32_t>(BytesDone)} << shift),
          folders_(sys) {}

    // A file server may let a copy over the archive through all the same.
    bool ArchiveUnchanged() const { return !sealed_ || StampOf(archive_) == *sealed_; }

    // False when the run must stop; the reason, if any, is in the report. The entry's file may
    // still be in hand, its flush under way, when this returns true: Settle puts it in place.
    bool HandleEntry(const EntryRecord& item) {
        current_ = item.name;
        auto [folder, fileName] = SplitFilePath(item.name);
        caption_ = FileCaption(fileName);
        host_.SetFileCaption(caption_);
        // Obtained before anything on disk changes, so that a lack of memory changes nothing.
        copier_.Reserve();
        source_.Reserve();
        folder = ExpandPathMacros(sys_, folder);
        const std::string target = folder + "\\" + fileName;
        current_ = target;
        // A file in hand where this entry's folder goes (a file x, then x\y) is put in place
        // first: its folders meet the disk as they would one file at a time.
        if (inHand_ && archive::SameOrBelow(folder, inHand_->entry.target) && !Settle()) {
            return false;
        }
        // A folder that is there but refused (a junction on the way) meets the write-failure
        // question below, as any target that cannot be written.
        const HeldFolders::Place place = folders_.Open(folder, fileName);
        if (!place.folder && !DirExistsQuiet(sys_, folder)) {
            return Fail(FolderText(folder));
        }

        const auto size = source_.FileSize(item);
        if (!size) {
            return Fail(EntryReadText(archivePath_, target));
        }
        // Whether the target is there may depend on the file in hand (the same name twice).
        if (!overwrite_ && !Settle()) {
            return false;
        }
        EntryOutcome outcome = EntryOutcome::KeptExisting;
        bool inHand = false;
        if (overwrite_ || !FileExistsQuiet(sys_, target)) {
            if (*size < 0) {
                return Fail(EntryReadText(archivePath_, target));
            }
            const Entry entry{folder, fileName, target, item, *size, done_};
            const Staged staged = Attempt(place, entry, true);
            inHand = staged == Staged::Flushing;
            if (!inHand && !Conclude(staged, entry, outcome)) {
                return false;
            }
        }
        if (!inHand && !Report(target, outcome)) {
            return false;
        }

        done_ += static_cast<uint64_t>(*size);
        BytesDone = GaugeBytes(done_, shift_);
        host_.SetGaugePosition(BytesDone);
        host_.ProcessEvents();
        return true;
    }

    // Puts the file in hand in place once its flush has gone through, or asks the write-failure
    // question about it, and waits for the user's answer. Every end of the run comes through
    // here, so that it finds that file in place whole or its old target as it was.
    bool Settle() { return Settle(nullptr); }

    // Stops the run with `text` once the file in hand is settled.
    bool Stop(std::string text) {
        if (Settle()) {
            report_.Error = std::move(text);
        }
        return false;
    }

    // Runs one step of the run; a failure raised by the system inside it ends the run with its
    // text, once the file in hand is settled.
    template <typename Step>
    bool Guarded(Step step) {
        try {
            return step();
        } catch (const std::bad_alloc&) {
            return Raised(kOutOfMemory);
        } catch (const std::exception& e) {
            return Raised(e.what());
        }
    }

  private:
    static constexpr int64_t kProgressStep = int64_t{4} << 20;
    static constexpr std::chrono::milliseconds kFlushTurn{50};

    // One entry's target and the bytes that make it, as each try at it needs them.
    struct Entry {
        std::string folder;
        std::string fileName;
        std::string target;
        EntryRecord record;
        int64_t size = 0;
        uint64_t before = 0;  // the bytes done before it, where its own progress starts
    };

    enum class Staged {
        Placed,      // in the target's place, or written into a held target
        Flushing,    // complete, its flush under way on the second thread: now in hand
        Unwritable,  // the target took no complete file: a write failure
        Stop,        // the run stops; the reason is in the report
    };

    bool Fail(std::string text) {
        // The file before this one is settled first, as it was before this one began; if the
        // user stops there, this one's failure never happened.
        if (!Settle()) {
            return false;
        }
        host_.EntryDone(current_, EntryOutcome::Failed, text);
        report_.Error = std::move(text);
        return false;
    }

    bool Raised(std::string text) {
        try {
            if (!Settle()) {
                return false;
            }
        } catch (const std::bad_alloc&) {
            text = kOutOfMemory;
        } catch (const std::exception& e) {
            text = e.what();
        }
        host_.EntryDone(current_, EntryOutcome::Failed, text);
        report_.Error = std::move(text);
        return false;
    }

    // An entry not left in hand is reported after the one that is, in the index's order.
    bool Report(const std::string& target, EntryOutcome outcome) {
        if (!Settle()) {
            return false;
        }
        host_.EntryDone(target, outcome, {});
        return true;
    }

    // Asks about a target that took no complete file until it has one, or the user lets it be
    // (true, `outcome` WriteIgnored) or stops the run (false). Retries write one file at a time.
    bool Conclude(Staged staged, const Entry& entry, EntryOutcome& outcome) {
        for (;;) {
            if (staged == Staged::Stop) {
                return false;
            }
            if (staged == Staged::Placed) {
                outcome = EntryOutcome::Written;
                return true;
            }
            // The file before this one is asked about first.
            if (!Settle()) {
                return false;
            }
            // The user has already confirmed the abort: the run ends as asked, no question.
            if (host_.IsAborted()) {
                return Fail(WriteText(entry.target));
            }
            const int answer = host_.AskUser(WriteText(entry.target), kAbortRetryIgnore);
            if (answer == kAnswerAbort) {
                return Fail(WriteText(entry.target));
            }
            if (answer != kAnswerRetry) {
                outcome = EntryOutcome::WriteIgnored;
                return true;
            }
            staged = Attempt(folders_.Open(entry.folder, entry.fileName), entry, false);
        }
    }

    // The content goes to a file beside the target first, so that a failure or a kill before it
    // is complete and on the disk leaves the old target as it was. Whatever does not take the
    // target's place is deleted before anything else is written, so that its space is free
    // again. With `overlap` the complete file is flushed on the second thread while the next
    // entry is copied (Flushing), and put in place by Settle; else here.
    Staged Attempt(const HeldFolders::Place& place, const Entry& entry, bool overlap) {
        if (!place.folder) {
            return Staged::Unwritable;
        }
        if (cleanedFolders_.insert(place.folder).second) {
            StagingFile::RemoveLeftovers(sys_, *place.folder);
        }
        for (;;) {
            auto staged = std::make_unique<StagingFile>(sys_, *place.folder);
            SysFile* file = staged->Create(inHand_ ? inHand_->staged.get() : nullptr);
            if (!file) {
                const Room room = MakeRoom(staged);
                if (room == Room::Made) {
                    continue;
                }
                return room == Room::Stopped ? Staged::Stop : Staged::Unwritable;
            }
            // A retry starts the content again. Only bytes that are the entry's file, whole,
            // go any further than this copy.
            switch (source_.CopyTo(entry.record, entry.size, *file, copier_,
                                   Steps(entry.before, entry.size))) {
                case EntrySource::Copy::ReadFailed:
                    return Stopped(*staged, EntryReadText(archivePath_, entry.target));
                case EntrySource::Copy::Damaged:
                    return Stopped(*staged, DamagedText(archivePath_));
                case EntrySource::Copy::NoMemory:
                    return Stopped(*staged, kOutOfMemory);
                case EntrySource::Copy::WriteFailed: {
                    const Room room = MakeRoom(staged);
                    if (room == Room::Made) {
                        continue;
                    }
                    return room == Room::Stopped ? Staged::Stop : Staged::Unwritable;
                }
                case EntrySource::Copy::Copied:
                    break;
            }
            // The file before this one goes in place first. When it takes no place, this copy
            // gives way to its question, which then meets the disk as a run of one file at a
            // time leaves it, and is made again.
            if (!Settle(&staged)) {
                return Staged::Stop;
            }
            if (!staged) {
                continue;
            }
            if (!ArchiveUnchanged()) {
                return Stopped(*staged, DamagedText(archivePath_));
            }
            if (overlap && flusher_.Threaded()) {
                inHand_.emplace(InHand{entry, std::move(staged), place.folder, place.name});
                flusher_.Run([flushing = inHand_->staged.get()] { flushing->Flush(); });
                return Staged::Flushing;
            }
            staged->Flush();
            return Place(*staged, *place.folder, place.name, entry, nullptr);
        }
    }

    // Two files at once may not fit where one at a time does: before anybody is asked, the file
    // in hand goes in place and `staged`, the copy that failed, is given up to be made again as
    // a run of one file at a time would meet the disk. None when no file is in hand (or the
    // user has confirmed the abort), Stopped when the user stopped at the file in hand.
    enum class Room { Made, Stopped, None };
    Room MakeRoom(std::unique_ptr<StagingFile>& staged) {
        if (!inHand_ || host_.IsAborted()) {
            return Room::None;
        }
        staged.reset();
        return Settle() ? Room::Made : Room::Stopped;
    }

    Staged Stopped(StagingFile& staged, std::string text) {
        staged.Discard();
        Fail(std::move(text));
        return Staged::Stop;
    }

    // The complete file in the target's place; one whose flush failed takes none (Unwritable).
    // `next` as for Settle.
    Staged Place(StagingFile& staged, SysFolder& folder, const std::string& name,
                 const Entry& entry, std::unique_ptr<StagingFile>* next) {
        switch (staged.PutInPlaceOf(name)) {
            case StagingFile::Placed::Done:
                return Staged::Placed;
            case StagingFile::Placed::TargetInUse:
                // Another program still holds the target: rewriting it in place is the only
                // way to update it.
                return WriteInPlace(staged, folder, name, entry, next);
            case StagingFile::Placed::Failed:
                break;
            case StagingFile::Placed::NotConfirmed:
                // The new file already stands in the target's place: neither "kept the old
                // file" nor a retry can be told truthfully.
                Fail(WriteText(entry.target));
                return Staged::Stop;
        }
        return Staged::Unwritable;
    }

    // As Settle(); `next`, the next entry's complete copy, is deleted before a question about
    // the file in hand, for its room and so that nothing of it is moved before the answer.
    bool Settle(std::unique_ptr<StagingFile>* next) {
        if (!inHand_) {
            return true;
        }
        // A large file's flush may take seconds: the window answers meanwhile.
        while (!flusher_.WaitFor(kFlushTurn)) {
            host_.ProcessEvents();
        }
        InHand held = std::move(*inHand_);
        inHand_.reset();
        const std::string current = std::exchange(current_, held.entry.target);
        windowOnEarlier_ = false;
        const Staged staged = Place(*held.staged, *held.folder, held.name, held.entry, next);
        held.staged.reset();
        if (staged == Staged::Unwritable) {
            if (next) {
                next->reset();
            }
            // The question finds the window as it was while that file was written.
            ShowEarlier(held.entry);
        }
        EntryOutcome outcome = EntryOutcome::Written;
        if (!Conclude(staged, held.entry, outcome)) {
            // Counted when its copy was complete; a run that ends on it did not do it.
            done_ = held.entry.before;
            BytesDone = GaugeBytes(done_, shift_);
            return false;
        }
        host_.EntryDone(held.entry.target, outcome, {});
        current_ = current;
        if (windowOnEarlier_) {
            windowOnEarlier_ = false;
            host_.SetGaugePosition(BytesDone);
            host_.SetFileCaption(caption_);
        }
        return true;
    }

    // The window shows a file already counted while it is written in place or asked about;
    // Settle shows the file under way again afterwards.
    void ShowEarlier(const Entry& entry) {
        host_.SetFileCaption(FileCaption(entry.fileName));
        host_.SetGaugePosition(GaugeBytes(entry.before, shift_));
        windowOnEarlier_ = true;
    }

    // The old target opened for writing, when it is there and lets itself be opened.
    std::unique_ptr<SysFile> OpenInUse(SysFolder& folder, const std::string& fileName,
                                       const std::string& target) {
        return FileExistsQuiet(sys_, target) ? sys_.OpenExistingForWriting(folder, fileName)
                                             : nullptr;
    }

    // Fills a held target from its staged copy, complete, flushed and made while the archive
    // was as checked, read back through its own handle; the copy goes once the target is
    // closed. The archive is read again only when the disk cannot hold the target's growth
    // beside the copy: the next entry's copy (`next`, as for Settle) is deleted for the room
    // first, then this copy. A layout that cannot be read so asks the write-failure question
    // instead, the old file whole.
    Staged WriteInPlace(StagingFile& staged, SysFolder& folder, const std::string& fileName,
                        const Entry& entry, std::unique_ptr<StagingFile>* next) {
        const std::string& target = entry.target;
        const int64_t size = entry.size;
        std::unique_ptr<SysFile> file = OpenInUse(folder, fileName, target);
        SysFile* copy = file ? staged.Content() : nullptr;
        if (!copy) {
            return Staged::Unwritable;
        }
        // Inside Settle the window shows the next entry by now.
        ShowEarlier(entry);
        const ContentCopier::Progress progress = Steps(entry.before, size);
        InPlace filled = FillInPlace(*copy, 0, *file, size, copier_, progress);
        if (filled == InPlace::NoRoom && next && *next) {
            next->reset();
            filled = FillInPlace(*copy, 0, *file, size, copier_, progress);
        }
        const bool fromArchive = filled == InPlace::NoRoom && source_.FillsInPlaceFromArchive();
        if (fromArchive) {
            staged.Discard();
            // Before the first byte goes in: a changed archive would leave it torn.
            if (!ArchiveUnchanged()) {
                Fail(DamagedText(archivePath_));
                return Staged::Stop;
            }
            filled = source_.FillInPlaceFromArchive(entry.record, size, *file, copier_, progress);
        }
        switch (filled) {
            case InPlace::ReadFailed:
                // An unreadable copy is the target's write failure: the question tells the user.
                if (fromArchive) {
                    Fail(EntryReadText(archivePath_, target));
                    return Staged::Stop;
                }
                return Staged::Unwritable;
            case InPlace::NoRoom:
            case InPlace::WriteFailed:
                return Staged::Unwritable;
            case InPlace::Written:
                break;
        }
        // A copy over the archive during the write must not pass for what was checked.
        if (fromArchive && !ArchiveUnchanged()) {
            Fail(DamagedText(archivePath_));
            return Staged::Stop;
        }
        // A delayed write error shows at the flush or the close.
        return file->Flush() && file->Close() ? Staged::Placed : Staged::Unwritable;
    }

    // Lets the window answer each time another few megabytes of a large file are in, and a
    // waiting caller between any two pieces; the gauge shows the file's bytes from `before` on.
    ContentCopier::Progress Steps(uint64_t before, int64_t size) {
        return [this, before, size, next = kProgressStep](int64_t done) mutable {
            if (done >= next && done < size) {
                next = done - done % kProgressStep + kProgressStep;
                host_.SetGaugePosition(GaugeBytes(before + static_cast<uint64_t>(done), shift_));
                host_.ProcessEvents();
            } else {
                host_.BetweenPieces();
            }
        };
    }

    // A complete file whose flush runs on the second thread while the next entry is copied.
    struct InHand {
        Entry entry;
        std::unique_ptr<StagingFile> staged;
        SysFolder* folder = nullptr;
        std::string name;  // the target's name inside `folder`
    };

    UpdateHost& host_;
    SystemServices& sys_;
    SysFile& archive_;
    EntrySource& source_;
    const std::string& archivePath_;
    TMessages& report_;
    bool overwrite_;
    std::optional<ArchiveStamp> sealed_;
    int shift_;
    uint64_t done_;  // the bytes of the entries handled, as BytesDone counts them unscaled
    ContentCopier copier_;
    std::string current_;
    std::string caption_;           // the entry's under way, as the window shows it
    bool windowOnEarlier_ = false;  // it shows another, see ShowEarlier
    std::set<const SysFolder*> cleanedFolders_;
    HeldFolders folders_;
    // At most one file in hand: memory and disk hold one file more than a run one at a time.
    std::optional<InHand> inHand_;
    // Declared last, so that it ends first: a flush in flight finishes before its file goes.
    SideThread flusher_;
};

// Whether the archive begins with format 2's magic; nullopt when its start cannot be read.
std::optional<bool> HasFormat2Magic(SysFile& archive) {
    unsigned char magic[4];
    if (!archive.Seek(0) || !ReadFully(archive, magic, sizeof magic) || !archive.Seek(0))
        return std::nullopt;
    return archive::format2::HasMagic(magic);
}

// Every entry of `source` in index order, one flow for every layout.
bool ApplyEntries(UpdateHost& host, SystemServices& sys, SysFile& archive, EntrySource& source,
                  const std::string& archivePath, TMessages& report, bool overwrite,
                  std::optional<ArchiveStamp> sealed, int shift) {
    Extraction extraction(host, sys, archive, source, archivePath, report, overwrite, sealed,
                          shift);
    EntryRecord item;
    for (;;) {
        bool more = false;
        if (!extraction.Guarded([&] {
                more = source.Next(item);
                return true;
            })) {
            return false;
        }
        if (!more) {
            break;
        }
        // A file server may let a copy over the archive through all the same.
        if (!extraction.ArchiveUnchanged()) {
            return extraction.Guarded([&] { return extraction.Stop(DamagedText(archivePath)); });
        }
        if (!extraction.Guarded([&] { return extraction.HandleEntry(item); })) {
            return false;
        }
        if (PausedThenAborted(host, sys)) {
            extraction.Guarded([&] { return extraction.Settle(); });
            return false;
        }
    }
    // The index was read whole before the first entry: one that fails now was not read as it
    // was checked.
    if (source.End() != EntrySource::IndexEnd::Complete) {
        return extraction.Guarded([&] { return extraction.Stop(ArchiveOpenText(archivePath)); });
    }
    // The last file is in place before the run reports its end.
    return extraction.Guarded([&] { return extraction.Settle(); });
}

// A format-2 archive, checked whole by now. Its index is read through once before anything is
// written, record by record, so that one that breaks a rule anywhere changes nothing; the
// gauge then counts the files' bytes.
bool ExtractFormat2(UpdateHost& host, SystemServices& sys, SysFile& archive,
                    const std::string& archivePath, TMessages& report, bool overwrite,
                    ArchiveStamp sealed, const archive::SignatureRequirement* signature,
                    const archive::SignatureCrypto* crypto) {
    std::unique_ptr<Format2Source> source;
    EntrySource::IndexEnd scanned = EntrySource::IndexEnd::ReadFailed;
    try {
        source = std::make_unique<Format2Source>(archive, crypto);
        // One decoder serves the whole run; had now, a lack of memory changes nothing.
        source->Reserve();
        scanned = source->Scan();
    } catch (const std::bad_alloc&) {
        report.Error = kOutOfMemory;
        return false;
    }
    switch (scanned) {
        case EntrySource::IndexEnd::Complete:
            break;
        case EntrySource::IndexEnd::ReadFailed:
            report.Error = ArchiveOpenText(archivePath);
            return false;
        case EntrySource::IndexEnd::FormatError:
            report.Error = FormatText(archivePath);
            return false;
    }
    // The signature covers the entries' hashes; only SHA-256 ones tie the files written to
    // what the key signed.
    if (signature && (!archive::format2::KeyedReaderAccepts(source->Kind()) || !source->Signed())) {
        report.Error = NotSignedText(archivePath);
        return false;
    }
    const int shift = GaugeShift(source->TotalSize());
    BytesTotal = GaugeBytes(source->TotalSize(), shift);
    host.SetGaugeMax(BytesTotal);
    return ApplyEntries(host, sys, archive, *source, archivePath, report, overwrite, sealed, shift);
}

}  // namespace

bool ExtractArchive(UpdateHost& host, SystemServices& sys, const std::string& archivePath,
                    TMessages& report, bool overwrite,
                    const archive::SignatureRequirement* signature,
                    const archive::SignatureCrypto* hashing) {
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
    bool format2 = false;
    if (sealed) {
        const std::optional<bool> magic = HasFormat2Magic(*archive);
        if (!magic) {
            report.Error = ArchiveOpenText(archivePath);
            return false;
        }
        format2 = *magic;
    }
    if (format2) {
        return ExtractFormat2(host, sys, *archive, archivePath, report, overwrite, *sealed,
                              signature, signature ? signature->crypto : hashing);
    }

    ArchiveIndex index = ReadArchiveIndex(*archive);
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
    Format1Source source(*archive, std::move(index.items));
    return ApplyEntries(host, sys, *archive, source, archivePath, report, overwrite, sealed, 0);
}

bool RunUpdate(UpdateHost& host, SystemServices& sys, bool overwrite,
               const archive::SignatureRequirement* signature,
               const archive::SignatureCrypto* hashing) {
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
        ExtractArchive(host, sys, archivePath, report, overwrite, signature, hashing);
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
