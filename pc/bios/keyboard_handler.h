// The BIOS keyboard interrupt handler (INT 09h): one byte from the keyboard at a time.
//
// What it does with a byte (scan code set 1, as the keyboard port delivers it):
//   FA, FE      the AT keyboard's ACK and RESEND: bit 4 or bit 5 of 0040:0097, nothing else
//   E0, E1      prefixes: the next code is a grey key (E0) or part of Pause (E1)
//   Shift, Ctrl, Alt, Caps/Num/Scroll Lock, Insert
//               the states in 0040:0017, 0040:0018 and 0040:0096; every decision reads the bytes
//               from memory, so a program that wrote them (Num Lock on, all off) is obeyed
//   Alt + keypad digits
//               value = value * 10 + digit in 0040:0019, stored as 00xx when Alt is released
//   Ctrl-Break  empties the buffer, sets 0040:0071 bit 7, signals INT 1Bh, stores 0000
//   other keys  the national keyboard driver's keystroke words go into the buffer; a full buffer
//               drops the keystroke and beeps
// The handler sends nothing to the keyboard: the lock LEDs are not updated over the cable, so the
// keyboard sees only what the programs send it.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/bios/keyboard_buffer.h"
#include "pc/hw/memory.h"
#include "pc/keyb/keyboard_driver.h"

namespace glyph::pc::bios {

class KeyboardHandler {
public:
    struct Hooks {
        std::function<void()> beep;        // the buffer was full
        std::function<void()> ctrl_break;  // INT 1Bh
    };

    KeyboardHandler(hw::Memory& memory, Country layout, Hooks hooks);

    void on_byte(std::uint8_t code);

    // The ShiftState the driver gets for the flags now in memory.
    ShiftState shift_state() const;

private:
    std::uint8_t get(std::uint16_t offset) const;
    void put(std::uint16_t offset, std::uint8_t value);
    void set_bits(std::uint16_t offset, std::uint8_t bits, bool on);
    void store(std::uint16_t word);
    // Shift, Ctrl, Alt and the locks: true when the code was one of them.
    bool shift_key(std::uint8_t make, bool released, bool extended);
    void alt_released();

    hw::Memory& memory_;
    KeyboardDriver driver_;
    Hooks hooks_;
    // E1 sequence of Pause (E1 1D 45 E1 9D C5): bytes still to skip.
    int pause_bytes_left_ = 0;
};

}  // namespace glyph::pc::bios
