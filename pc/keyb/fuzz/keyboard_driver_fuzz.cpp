// Fuzzes the national keyboard drivers with any sequence of key presses and shift states.
//
// Input: one byte for the country, then pairs of bytes: a make code (bit 7 of it: sent after E0) and
// the shift state as bits (Shift, Ctrl, Alt, AltGr, Caps Lock, Num Lock). A press stores at most two
// words and never the empty word 0000, whatever came before it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pc/keyb/keyboard_driver.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace glyph::pc;
    if (size == 0) return 0;
    Country country = all_countries[data[0] % all_countries.size()];
    KeyboardDriver driver(country);
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        std::uint8_t bits = data[i + 1];
        ShiftState state{.shift = (bits & 0x01) != 0,
                         .ctrl = (bits & 0x02) != 0,
                         .alt = (bits & 0x04) != 0,
                         .alt_gr = (bits & 0x08) != 0,
                         .caps_lock = (bits & 0x10) != 0,
                         .num_lock = (bits & 0x20) != 0};
        auto make_code = static_cast<std::uint8_t>(data[i] & 0x7F);
        bool extended = (data[i] & 0x80) != 0;
        auto words = driver.on_make(make_code, extended, state);
        if (words.size() > 2) std::abort();
        for (auto word : words)
            if (word == 0) std::abort();
        (void)character_of(country, make_code, extended, state);
        if ((bits & 0xC0) == 0xC0) driver.reset();
    }
    return 0;
}
