// Fuzzes the terminal key decoder: any bytes, fed in pieces of any size, with the escape timeout
// expiring in between, in both modifier modes; no crash, no unbounded buffer, only known events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pc/term/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    glyph::term::KeyDecoder decoder;
    decoder.set_modifier_keys_reported(data[0] & 1);
    std::vector<glyph::term::KeyEvent> events;
    std::string_view rest(reinterpret_cast<char const*>(data) + 1, size - 1);
    // The first byte also chooses where the input is cut and where the timeout strikes.
    std::size_t piece = 1 + (data[0] >> 1) % 17;
    while (!rest.empty()) {
        std::size_t n = piece < rest.size() ? piece : rest.size();
        decoder.feed(rest.substr(0, n), events);
        rest.remove_prefix(n);
        if ((data[0] & 0x80) && !rest.empty() && rest[0] == 'x') decoder.expire(events);
        if (decoder.pending() && events.size() > 100000) std::abort();
    }
    decoder.expire(events);
    if (decoder.pending()) std::abort();
    for (auto const& e : events) {
        if (e.kind == glyph::term::KeyEvent::Kind::Keystroke && e.word == 0) std::abort();
        if (e.kind == glyph::term::KeyEvent::Kind::Modifiers && (e.shift_flags & 0xF0)) std::abort();
    }
    return 0;
}
