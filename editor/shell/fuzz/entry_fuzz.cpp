// Fuzz target: the entry reader and the parameter tables it fills, with the menus parsed from them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "editor/shell/parameters.h"
#include "editor/shell/screen.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (bytes.empty()) bytes.push_back('\n');
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (file == nullptr) return 0;
    glyph::editor::Wording wording;
    std::array<glyph::editor::Mask, glyph::editor::kMaskCount + 1> masks;
    int status = 0;
    if (glyph::editor::read_parameter_tables(file, wording, masks, status) != 1) {
        // An incomplete file leaves the menus unparsed; parse them anyway to reach the menu parser.
        for (auto& mask : masks) glyph::editor::parse_menu(mask);
    }
    std::fclose(file);
    return 0;
}
