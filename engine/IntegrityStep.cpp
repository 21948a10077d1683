#include "IntegrityStep.h"

#include <algorithm>
#include <new>

#include "ArchiveIntegrity.h"

namespace {

// The gauge moves and the window answers after every step of this size.
constexpr int64_t kStep = int64_t{4} << 20;

// The index is read from the start of the archive.
bool Rewind(SysFile& archive, const std::string& archivePath, TMessages& report) {
    if (archive.Seek(0))
        return true;
    report.Error = "Ошибка чтения архива: \"" + archivePath + "\".";
    return false;
}

}  // namespace

bool CheckDeclaredArchive(UpdateHost& host, SysFile& archive, const std::string& archivePath,
                          TMessages& report, const std::function<bool()>& goOn) {
    if (!archive::DeclaresIntegrity(archive))
        return Rewind(archive, archivePath, report);
    host.SetFileCaption("Проверка архива...");
    archive::CheckOutcome outcome = archive::CheckOutcome::Damaged;
    try {
        outcome = archive::CheckIntegrity(archive, kStep, [&](int64_t checked) {
            host.SetGaugePosition(static_cast<int32_t>(std::min<int64_t>(checked, INT32_MAX)));
            host.ProcessEvents();
            return goOn();
        });
    } catch (const std::bad_alloc&) {
        report.Error = "Out of memory";
        return false;
    }
    switch (outcome) {
        case archive::CheckOutcome::Stopped:
            return false;
        case archive::CheckOutcome::Damaged:
            report.Error = "Архив повреждён: \"" + archivePath + "\".";
            return false;
        case archive::CheckOutcome::Intact:
            break;
    }
    host.SetGaugePosition(0);
    return Rewind(archive, archivePath, report);
}
