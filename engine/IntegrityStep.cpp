/*
 * Settles whether a run may go on with an archive. The declaration is looked at first and decides
 * the plain and unreadable cases. Otherwise CheckIntegrity goes through the bytes, moving the
 * gauge and asking goOn as it goes, and the tap passes bytes to the signature check when one is
 * required. The signature's verdict counts only once the bytes proved intact.
 */
#include "IntegrityStep.h"

#include <algorithm>
#include <optional>

#include "ArchiveIntegrity.h"
#include "GaugeScale.h"

namespace {

// The gauge moves and the window answers after every step of this size.
constexpr int64_t kStep = int64_t{4} << 20;

// The index is read from the start of the archive.
ArchiveCheck Rewound(SysFile& archive, ArchiveCheck found) {
    // A failed seek overrides the finding, since the caller would go on reading from the wrong
    // place.
    return archive.Seek(0) ? found : ArchiveCheck::Unreadable;
}

}  // namespace

ArchiveCheck CheckDeclaredArchive(UpdateHost& host, SysFile& archive,
                                  const std::function<bool()>& goOn,
                                  const archive::SignatureRequirement* signature) {
    switch (archive::DeclaresIntegrity(archive)) {
        case archive::Declaration::None:
            // With a signature required, an archive without a declaration is turned down here,
            // before any gauge or pass.
            return signature ? ArchiveCheck::NotSigned : Rewound(archive, ArchiveCheck::Plain);
        case archive::Declaration::Unreadable:
            return ArchiveCheck::Unreadable;
        case archive::Declaration::Declared:
            break;
    }
    std::optional<archive::SignatureCheck> signatureCheck;
    archive::ChunkTap tap;
    if (signature) {
        signatureCheck.emplace(*signature, archive.Size());
        // The tap holds signatureCheck by reference, so both live until the function ends; with no
        // signature it stays empty.
        tap = [&](const unsigned char* bytes, int64_t at, int64_t n) {
            signatureCheck->Take(bytes, at, n);
        };
    }
    host.SetFileCaption("Проверка архива...");
    // A format-2 archive may pass 2 GiB, where the gauge's maximum, its size, no longer fits:
    // the gauge counts it shifted into range then.
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(archive.Size(), 0));
    const int shift = GaugeShift(size);
    // With a shift of 0 the maximum stays as the caller left it.
    if (shift > 0)
        host.SetGaugeMax(GaugeBytes(size, shift));
    const archive::CheckOutcome outcome = archive::CheckIntegrity(
        archive, kStep,
        [&](int64_t checked) {
            host.SetGaugePosition(GaugeBytes(static_cast<uint64_t>(checked), shift));
            host.ProcessEvents();
            return goOn();
        },
        tap);
    switch (outcome) {
        case archive::CheckOutcome::Stopped:
            return ArchiveCheck::Stopped;
        case archive::CheckOutcome::Damaged:
            return ArchiveCheck::Damaged;
        case archive::CheckOutcome::Unreadable:
            return ArchiveCheck::Unreadable;
        case archive::CheckOutcome::Intact:
            break;
    }
    if (signatureCheck) {
        switch (signatureCheck->Verdict()) {
            case archive::SignatureVerdict::NotVerified:
                return ArchiveCheck::NotSigned;
            case archive::SignatureVerdict::OtherVersion:
                return ArchiveCheck::OtherVersion;
            case archive::SignatureVerdict::Verified:
                break;
        }
    }
    // Only a passed check puts the gauge back to 0.
    host.SetGaugePosition(0);
    return Rewound(archive, ArchiveCheck::Intact);
}
