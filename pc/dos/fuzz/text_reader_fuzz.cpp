// Random bytes through the text-mode reader (filling or by line), compared with a plain decoding of DOS text mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/dos/text_stream.h"

namespace {

// CR LF reads as LF, a Ctrl-Z ends the text, every other byte stays.
std::string reference(std::uint8_t const* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1A) break;
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        out += static_cast<char>(data[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the read size, so that CRs land on every buffer boundary, and (its top bit)
    // whether reads end at line ends, as from a pipe: the text is the same either way.
    std::size_t chunk = 1 + (data[0] & 0x7F) % 17;
    auto const reading = (data[0] & 0x80) != 0 ? glyph::pc::TextReading::ByLine : glyph::pc::TextReading::Fill;
    std::string stored(reinterpret_cast<char const*>(data + 1), size - 1);
    std::FILE* raw = fmemopen(stored.empty() ? nullptr : stored.data(), stored.size(), "rb");
    if (raw == nullptr) return 0;
    std::FILE* text = glyph::pc::open_text_stream(raw, glyph::pc::TextDirection::Read, reading);
    if (text == nullptr) {
        std::fclose(raw);
        return 0;
    }
    std::setvbuf(text, nullptr, _IOFBF, chunk);
    std::string got;
    char buffer[17];
    while (std::size_t n = std::fread(buffer, 1, chunk, text)) got.append(buffer, n);
    std::fclose(text);
    if (got != reference(data + 1, size - 1)) std::abort();
    return 0;
}
