// The 8237 DMA controller, as far as the programs see it: the command register at port 0x08.
//
// Command register (write 0x08): bit 2 (0x04) disables the controller (techhelpmanual.com/908). On the
// PC/XT DMA channel 0 refreshes memory; a program that stops the controller for the short time of one
// keyboard byte loses nothing, so the virtual PC only keeps the value. A read of 0x08 is the status
// register: no channel has reached terminal count and none requests service.
#pragma once

#include <cstdint>

namespace glyph::pc::hw {

class Dma8237 {
public:
    static constexpr std::uint8_t kControllerDisable = 0b0000'0100;

    std::uint8_t command() const { return command_; }
    void set_command(std::uint8_t value) { command_ = value; }
    bool enabled() const { return (command_ & kControllerDisable) == 0; }
    std::uint8_t status() const { return 0x00; }

private:
    std::uint8_t command_ = 0x00;
};

}  // namespace glyph::pc::hw
