// The BIOS keyboard buffer: a ring of keystroke words in the data area.
//
// Head 0040:001A, tail 0040:001C, the ring between the offsets at 0040:0080 and 0040:0082 (normally
// 001E..003E, 16 words). Head = tail means empty; a store is refused when the tail would reach the
// head, so 16 words hold 15 keystrokes (reference: "BIOS keyboard data and services"). Programs may
// write the pointers themselves; every operation reads them from memory.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/hw/memory.h"
#include "pc/pc.h"

namespace glyph::pc::bios {

class KeyboardBuffer {
public:
    explicit KeyboardBuffer(hw::Memory& memory) : memory_(memory) {}

    // False (and nothing stored) when the buffer is full.
    bool store(KeystrokeWord word);
    std::optional<KeystrokeWord> peek() const;
    std::optional<KeystrokeWord> take();
    void clear();
    bool empty() const { return head() == tail(); }
    bool full() const;
    int size() const;

private:
    std::uint16_t head() const;
    std::uint16_t tail() const;
    std::uint16_t advance(std::uint16_t offset) const;

    hw::Memory& memory_;
};

}  // namespace glyph::pc::bios
