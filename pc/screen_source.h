// What the terminal front-end shows of a PC: its text screen and its hardware cursor.
//
// The virtual PC implements it; pc/term/ draws from it and knows nothing else of the machine, so the
// terminal side depends on these two reads only.
#pragma once

#include <cstdint>
#include <span>

namespace glyph::pc {

// The hardware cursor as INT 10h set it on page 0: position, and its scan lines in the cell.
struct ScreenCursor {
    std::uint8_t row = 0, column = 0;
    std::uint8_t start_line = 6, end_line = 7;  // start line bit 5 set: cursor off
};

class ScreenSource {
public:
    // The text screen as it is now: 80 x 25 cells of character, attribute.
    virtual std::span<const std::uint8_t> video_memory() const = 0;
    virtual ScreenCursor cursor() const = 0;

protected:
    ~ScreenSource() = default;
};

}  // namespace glyph::pc
