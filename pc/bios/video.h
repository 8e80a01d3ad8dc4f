// The BIOS video service (INT 10h) on a text screen of 80 x 25 cells.
//
// The mode comes from the machine's configuration and is reported by function 0Fh; mode 7 is the
// monochrome adapter with its memory at B000, every other mode has it at B800 (the suite's programs
// only ask for the mode and then write text memory). Each cell is a character and an attribute byte.
// Pages 0-7 are 4000-byte text pages 4096 bytes apart (0x1000); the cursor of each page is kept in
// the data area at 0040:0050, its shape at 0040:0060. Teletype output (function 0Eh) is what DOS's
// console does with standard output while the console is on the screen: CR, LF, BS and BEL act,
// everything else is written at the cursor with the attribute already there, lines wrap at column 80
// and the screen scrolls up at row 25, the new line taking the attribute under the cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "pc/hw/memory.h"

namespace glyph::pc::bios {

class VideoBios {
public:
    static constexpr int kColumns = 80, kRows = 25;
    static constexpr std::uint32_t kPageBytes = 0x1000;
    static constexpr int kPages = 8;

    VideoBios(hw::Memory& memory, std::function<void()> beep) : memory_(memory), beep_(std::move(beep)) {}

    std::uint8_t mode() const;  // 0Fh
    std::uint16_t segment() const;
    void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);               // 01h
    void set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column);  // 02h
    std::uint8_t cursor_row(std::uint8_t page) const;
    std::uint8_t cursor_column(std::uint8_t page) const;
    std::uint8_t cursor_start_line() const;
    std::uint8_t cursor_end_line() const;
    std::uint16_t read_char_attr(std::uint8_t page) const;  // 08h
    void write_char_attr(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                         std::uint16_t count);  // 09h
    void teletype(std::uint8_t character);      // 0Eh, active page

    // The 80 x 25 cells of page 0, as the display shows them.
    std::span<const std::uint8_t> screen() const;

private:
    std::uint32_t cell_address(std::uint8_t page, int row, int column) const;
    std::uint8_t active_page() const;
    void scroll_up(std::uint8_t page, std::uint8_t attribute);

    hw::Memory& memory_;
    std::function<void()> beep_;
};

}  // namespace glyph::pc::bios
