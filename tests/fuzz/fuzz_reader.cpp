// Any bytes as an archive: the index reader and the block reading must neither crash nor
// read out of bounds, and what they copy must be the bytes the block holds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ArchiveFormat.h"
#include "ArchiveReader.h"
#include "MemorySystem.h"
#include "Text1251.h"

namespace {
constexpr size_t kMaxInput = 64 * 1024;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MemorySystem sys;
    sys.AddFile("C:\\ProgramFiles.dt", bytes);
    auto archive = sys.OpenForReading("C:\\ProgramFiles.dt", OthersMay::ReadAndWrite);
    Check(archive != nullptr);

    const ArchiveIndex index = ReadArchiveIndex(*archive);
    Check(index.items.size() <= static_cast<size_t>(archive::kMaxEntries));
    Check(!index.countOutOfRange || index.items.empty());

    ContentCopier copier;
    for (const TFileItem& item : index.items) {
        // Names keep every byte through the decoding.
        Check(Utf8ToCp1251(item.Name).has_value());
        const auto stored = ReadStoredSize(*archive, item.Offset);
        if (!stored || !BlockInsideArchive(*archive, item.Offset, *stored)) {
            continue;
        }
        auto out = sys.CreateExclusive("C:\\out");
        Check(out != nullptr);
        Check(copier.Copy(*archive, *out, *stored) == ContentCopier::Copied);
        out.reset();
        Check(*sys.Content("C:\\out") ==
              bytes.substr(static_cast<size_t>(item.Offset) + 4, static_cast<size_t>(*stored)));
    }
    archive.reset();
    Check(sys.openFiles == 0);
    return 0;
}
