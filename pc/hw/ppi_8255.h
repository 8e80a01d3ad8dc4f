// The 8255 peripheral interface of the PC and PC/XT: port A (0x60) the keyboard's byte, port B (0x61).
//
// Port B, write (techhelpmanual.com/906; pc-emulation-book, keyboard interface):
//   bit 0  gate of timer 2 (speaker)        bit 1  speaker data
//   bit 3  switch nibble select (XT)        bits 4, 5  parity and I/O check enables (0 = enabled)
//   bit 6  0 holds the keyboard clock line low
//   bit 7  1 clears the keyboard shift register and IRQ 1, and keeps them clear while it stays 1
// Port A, read: the byte the keyboard shifted in. The keyboard sends only while the clock line is
// released and the receiver is not held clear, and the shift register holds one byte until the BIOS's
// handler clears it by pulsing bit 7.
//
// On an AT-class or Model-30-class machine port 0x61 has no keyboard lines: only the speaker bits and,
// on reads, the refresh toggle (bit 4) mean anything (see Motherboard).
#pragma once

#include <cstdint>
#include <optional>

namespace glyph::pc::hw {

class Ppi8255 {
public:
    static constexpr std::uint8_t kClockLineReleased = 0b0100'0000;  // bit 6
    static constexpr std::uint8_t kClearKeyboard = 0b1000'0000;      // bit 7
    // What the BIOS leaves at start: keyboard enabled, clock released, switch nibble select set.
    static constexpr std::uint8_t kBiosPortB = 0x48;

    std::uint8_t port_b() const { return port_b_; }
    // Stores a new port B value; true when the clock line changed level.
    bool write_port_b(std::uint8_t value) {
        bool changed = ((port_b_ ^ value) & kClockLineReleased) != 0;
        port_b_ = value;
        // Bit 7 clears the shift register at once; it stays clear while bit 7 is 1 (receiver_free).
        if (value & kClearKeyboard) full_ = false;
        return changed;
    }
    bool clock_released() const { return (port_b_ & kClockLineReleased) != 0; }

    // The keyboard receiver: free when the clock line is released, it is not held clear and no byte waits.
    bool receiver_free() const { return clock_released() && (port_b_ & kClearKeyboard) == 0 && !full_; }
    void receive(std::uint8_t byte) {
        port_a_ = byte;
        full_ = true;
    }
    bool full() const { return full_; }
    std::uint8_t port_a() const { return port_a_; }

private:
    std::uint8_t port_b_ = kBiosPortB;
    std::uint8_t port_a_ = 0x00;
    bool full_ = false;
};

}  // namespace glyph::pc::hw
