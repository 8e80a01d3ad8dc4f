// Fuzz target: the firmware's byte parser behind each receiver. The first byte picks the path; the rest
// arrive a millisecond apart, and whatever the keyboard sends is taken.
#include <cstdint>

#include "device/glyph_deck.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace glyph;
    if (size == 0) return 0;
    auto path = static_cast<cable::Path>(data[0] % 3);
    device::GlyphDeck deck(device::new_keyboard('a', ""));
    Time t{kSecond};
    for (std::size_t i = 1; i < size; ++i) {
        t = t + kMillisecond;
        if (path == cable::Path::Xt) {
            // Each byte is a line change after (byte * 2) microseconds.
            t = t + data[i] * 2 * kMicrosecond;
            deck.clock_line(t, (i % 2) ? cable::ClockLevel::Low : cable::ClockLevel::Released);
        } else {
            deck.receive_byte(t, path, data[i]);
        }
        while (auto next = deck.next_output_time()) {
            if (*next > t) break;
            deck.take_output(t);
        }
    }
    (void)deck.memory();
    return 0;
}
