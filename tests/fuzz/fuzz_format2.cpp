// Any bytes as a format-2 archive: the index reader must refuse or hand out records that lie
// inside the file, never more than the header counts, and the entry reader must end each entry
// with a step, never handing out more than its record's size. One entry reader serves every
// input, as one serves a run.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Format2EntryReader.h"
#include "Format2IndexReader.h"
#include "MemorySystem.h"

namespace {

namespace f2 = archive::format2;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static f2::Format2EntryReader reader(nullptr, 4096);
    const std::string path = "C:\\upd\\ProgramFiles.dt";
    MemorySystem sys;
    sys.AddFile(path, std::string(reinterpret_cast<const char*>(data), size));
    const auto file = sys.OpenForReading(path, OthersMay::ReadAndWrite);
    f2::Format2IndexReader index(*file);
    if (index.Open() != f2::IndexError::None) {
        return 0;
    }
    f2::Record record;
    uint64_t records = 0;
    while (index.Next(record)) {
        ++records;
        Check(records <= index.header().count);
        Check(record.offset >= index.header().indexEnd && record.offset <= index.TailStart());
        Check(record.storedSize <= index.TailStart() - record.offset);
        reader.Start(*file, record, index.header().kind);
        uint64_t handed = 0;
        f2::Format2EntryReader::Step step;
        while ((step = reader.Next()) == f2::Format2EntryReader::Step::Chunk) {
            handed += reader.Chunk().size();
            Check(handed <= record.size);
        }
        Check(step != f2::Format2EntryReader::Step::Done || handed == record.size);
        Check(reader.Next() == step);
    }
    Check(index.Error() != f2::IndexError::None || records == index.header().count);
    Check(!index.Next(record));
    return 0;
}
