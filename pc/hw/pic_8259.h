// The 8259 interrupt controller, as far as the programs see it: the mask register at port 0x21.
//
// Port 0x21 (operation command word 1): bit n = 1 masks IRQ n (techhelpmanual.com/906). Only IRQ 1, the
// keyboard, is wired to anything on this machine; the other lines keep the mask the programs write.
#pragma once

#include <cstdint>

namespace glyph::pc::hw {

class Pic8259 {
public:
    static constexpr std::uint8_t kKeyboardIrq = 1;
    // What the BIOS leaves at start: timer, keyboard and the cascade (IRQ 0, 1, 2) enabled.
    static constexpr std::uint8_t kBiosMask = 0b1111'1000;

    std::uint8_t mask() const { return mask_; }
    void set_mask(std::uint8_t mask) { mask_ = mask; }
    bool masked(std::uint8_t irq) const { return (mask_ >> irq) & 1; }

private:
    std::uint8_t mask_ = kBiosMask;
};

}  // namespace glyph::pc::hw
