// Fuzzes the string file reader: any bytes as a .STR file, read to its end or its first faulty record;
// each record's text is also translated, as the loaders do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "loaders/string_file.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    glyph::loaders::StringFileReader reader(file);
    glyph::loaders::StringRecord record;
    int const layout = 1 + data[0] % 8;
    while (reader.next(record) == glyph::loaders::ReadResult::Record) {
        if (record.text.size() > glyph::loaders::kMaxStringText) std::abort();
        glyph::loaders::translate_text(record.text, layout, glyph::loaders::Loader::Deckload);
    }
    std::fclose(file);
    return 0;
}
