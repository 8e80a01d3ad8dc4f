// DECKFLIP12's file reader on random bytes: the first byte picks the kind of file, the rest is the file.
// A file that converts must convert back to what a second conversion of the result gives, since the
// swap is its own inverse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "flip/flip_records.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    auto kind = static_cast<glyph::flip::FileKind>(data[0] % 3);
    std::string_view source(reinterpret_cast<char const*>(data + 1), size - 1);
    auto once = glyph::flip::convert(kind, source);
    if (once.output.size() > source.size() * 2 + 16) std::abort();
    if (once.outcome != glyph::flip::Conversion::Outcome::Converted) return 0;
    auto twice = glyph::flip::convert(kind, once.output);
    if (twice.outcome != glyph::flip::Conversion::Outcome::Converted) std::abort();
    auto thrice = glyph::flip::convert(kind, twice.output);
    if (thrice.output != once.output) std::abort();
    return 0;
}
