// Fuzzes translate_text: any bytes, any layout; the result holds no zero byte and stays within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "loaders/layouts.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    int const layout = data[0] % 10;  // 0 and 9 are outside 1..8 on purpose
    auto const loader = (data[0] & 0x80) ? glyph::loaders::Loader::Deckmime : glyph::loaders::Loader::Deckload;
    std::string_view text(reinterpret_cast<char const*>(data + 1), size - 1);
    auto out = glyph::loaders::translate_text(text, layout, loader);
    if (out.size() > text.size() * glyph::loaders::kMaxBytesPerCharacter) std::abort();
    for (auto b : out) {
        if (b == 0) std::abort();
    }
    return 0;
}
