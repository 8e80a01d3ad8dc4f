// The 8255 peripheral interface: port B's keyboard lines and the keyboard byte latch.
#include "pc/hw/ppi_8255.h"

namespace glyph::pc::hw {

bool Ppi8255::write_port_b(std::uint8_t value) {
    bool changed = ((port_b_ ^ value) & kClockLineReleased) != 0;
    port_b_ = value;
    // Bit 7 clears the shift register at once; it stays clear while bit 7 is 1 (receiver_free).
    if (value & kClearKeyboard) full_ = false;
    return changed;
}

void Ppi8255::receive(std::uint8_t byte) {
    port_a_ = byte;
    full_ = true;
}

}  // namespace glyph::pc::hw
