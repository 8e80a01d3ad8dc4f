// The BIOS keyboard buffer in the data area.
#include "pc/bios/keyboard_buffer.h"

#include "pc/bios/data_area.h"

namespace glyph::pc::bios {

using namespace memory;

std::uint16_t KeyboardBuffer::head() const { return memory_.read_word(kBiosDataSegment, kBufferHead); }
std::uint16_t KeyboardBuffer::tail() const { return memory_.read_word(kBiosDataSegment, kBufferTail); }

std::uint16_t KeyboardBuffer::advance(std::uint16_t offset) const {
    auto start = memory_.read_word(kBiosDataSegment, area::kBufferStartPtr);
    auto end = memory_.read_word(kBiosDataSegment, area::kBufferEndPtr);
    offset = static_cast<std::uint16_t>(offset + 2);
    // A program that wrote nonsense into the pointers must not send the ring across memory.
    if (offset >= end || offset < start) offset = start;
    return offset;
}

bool KeyboardBuffer::full() const { return advance(tail()) == head(); }

int KeyboardBuffer::size() const {
    int count = 0;
    for (auto at = head(); at != tail() && count < 0x8000; at = advance(at)) ++count;
    return count;
}

bool KeyboardBuffer::store(KeystrokeWord word) {
    auto at = tail();
    auto next = advance(at);
    if (next == head()) return false;
    memory_.write_word(kBiosDataSegment, at, word);
    memory_.write_word(kBiosDataSegment, kBufferTail, next);
    return true;
}

std::optional<KeystrokeWord> KeyboardBuffer::peek() const {
    if (empty()) return std::nullopt;
    return memory_.read_word(kBiosDataSegment, head());
}

std::optional<KeystrokeWord> KeyboardBuffer::take() {
    auto word = peek();
    if (word) memory_.write_word(kBiosDataSegment, kBufferHead, advance(head()));
    return word;
}

void KeyboardBuffer::clear() {
    auto start = memory_.read_word(kBiosDataSegment, area::kBufferStartPtr);
    memory_.write_word(kBiosDataSegment, kBufferHead, start);
    memory_.write_word(kBiosDataSegment, kBufferTail, start);
}

}  // namespace glyph::pc::bios
