// Fuzzes the pictogram file reader: any bytes as a .LCD file, read to its end or its first faulty head;
// every complete record is also built into its packet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loaders/packets.h"
#include "loaders/picto_file.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    glyph::loaders::PictoFileReader reader(file);
    glyph::loaders::PictoRecord record;
    while (reader.next(record) == glyph::loaders::ReadResult::Record) {
        if (!record.complete) break;
        auto packet = glyph::loaders::pictogram_packet(record.level, record.key, record.lcd_type, record.data);
        if (packet.size() != 4 + record.data_size) std::abort();
    }
    std::fclose(file);
    return 0;
}
