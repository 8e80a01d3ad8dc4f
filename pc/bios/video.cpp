// The BIOS video service on a text screen.
#include "pc/bios/video.h"

#include "pc/bios/data_area.h"
#include "pc/pc.h"

namespace glyph::pc::bios {

using namespace memory;

namespace {
constexpr std::uint8_t kMonochromeMode = 7;
constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A, kCarriageReturn = 0x0D;
constexpr std::uint8_t kBlank = ' ';
}  // namespace

std::uint8_t VideoBios::mode() const { return memory_.read(kBiosDataSegment, area::kVideoMode); }

std::uint16_t VideoBios::segment() const {
    return mode() == kMonochromeMode ? kMonoVideoSegment : kColourVideoSegment;
}

std::uint8_t VideoBios::active_page() const {
    return memory_.read(kBiosDataSegment, area::kActivePage) & (kPages - 1);
}

void VideoBios::set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
    memory_.write(kBiosDataSegment, area::kCursorShape, end_line);
    memory_.write(kBiosDataSegment, area::kCursorShape + 1, start_line);
}

std::uint8_t VideoBios::cursor_start_line() const { return memory_.read(kBiosDataSegment, area::kCursorShape + 1); }
std::uint8_t VideoBios::cursor_end_line() const { return memory_.read(kBiosDataSegment, area::kCursorShape); }

void VideoBios::set_cursor_position(std::uint8_t page, std::uint8_t row, std::uint8_t column) {
    page &= kPages - 1;
    auto at = static_cast<std::uint16_t>(area::kCursorPosition + 2 * page);
    memory_.write(kBiosDataSegment, at, column);
    memory_.write(kBiosDataSegment, static_cast<std::uint16_t>(at + 1), row);
}

std::uint8_t VideoBios::cursor_row(std::uint8_t page) const {
    return memory_.read(kBiosDataSegment, static_cast<std::uint16_t>(area::kCursorPosition + 2 * (page & 7) + 1));
}

std::uint8_t VideoBios::cursor_column(std::uint8_t page) const {
    return memory_.read(kBiosDataSegment, static_cast<std::uint16_t>(area::kCursorPosition + 2 * (page & 7)));
}

std::uint32_t VideoBios::cell_address(std::uint8_t page, int row, int column) const {
    return hw::Memory::linear(segment(), 0) + (page & (kPages - 1)) * kPageBytes +
           static_cast<std::uint32_t>((row * kColumns + column) * 2);
}

std::uint16_t VideoBios::read_char_attr(std::uint8_t page) const {
    int row = cursor_row(page), column = cursor_column(page);
    // A cursor placed off the screen reads what lies there in the page's memory.
    auto address = cell_address(page, row, column) & (hw::Memory::kSize - 1);
    auto cells = memory_.span(address, 2);
    return static_cast<std::uint16_t>(cells[0] | cells[1] << 8);
}

void VideoBios::write_char_attr(std::uint8_t page, std::uint8_t character, std::uint8_t attribute,
                                std::uint16_t count) {
    int row = cursor_row(page), column = cursor_column(page);
    if (row >= kRows || column >= kColumns) return;
    // The copies run on along the rows and stop at the end of the screen.
    int cell = row * kColumns + column;
    for (int i = 0; i < count && cell < kRows * kColumns; ++i, ++cell) {
        auto address = cell_address(page, 0, 0) + static_cast<std::uint32_t>(cell * 2);
        auto segment_base = static_cast<std::uint16_t>(address >> 4);
        auto offset = static_cast<std::uint16_t>(address & 0xF);
        memory_.write(segment_base, offset, character);
        memory_.write(segment_base, static_cast<std::uint16_t>(offset + 1), attribute);
    }
}

void VideoBios::scroll_up(std::uint8_t page, std::uint8_t attribute) {
    auto base = cell_address(page, 0, 0);
    auto write = [this](std::uint32_t address, std::uint8_t value) {
        memory_.write(static_cast<std::uint16_t>(address >> 4), static_cast<std::uint16_t>(address & 0xF), value);
    };
    auto read = [this](std::uint32_t address) {
        return memory_.read(static_cast<std::uint16_t>(address >> 4), static_cast<std::uint16_t>(address & 0xF));
    };
    constexpr std::uint32_t kRowBytes = kColumns * 2;
    for (std::uint32_t i = 0; i < (kRows - 1) * kRowBytes; ++i) write(base + i, read(base + kRowBytes + i));
    for (std::uint32_t i = 0; i < kRowBytes; i += 2) {
        write(base + (kRows - 1) * kRowBytes + i, kBlank);
        write(base + (kRows - 1) * kRowBytes + i + 1, attribute);
    }
}

void VideoBios::teletype(std::uint8_t character) {
    auto page = active_page();
    int row = cursor_row(page), column = cursor_column(page);
    if (row >= kRows) row = kRows - 1;
    if (column >= kColumns) column = kColumns - 1;
    switch (character) {
        case kBell:
            if (beep_) beep_();
            return;
        case kBackspace:
            if (column > 0) --column;
            break;
        case kCarriageReturn: column = 0; break;
        case kLineFeed: ++row; break;
        default: {
            auto address = cell_address(page, row, column);
            memory_.write(static_cast<std::uint16_t>(address >> 4), static_cast<std::uint16_t>(address & 0xF),
                          character);
            if (++column == kColumns) {
                column = 0;
                ++row;
            }
            break;
        }
    }
    if (row == kRows) {
        auto address = cell_address(page, kRows - 1, column) + 1;
        auto attribute =
            memory_.read(static_cast<std::uint16_t>(address >> 4), static_cast<std::uint16_t>(address & 0xF));
        scroll_up(page, attribute);
        row = kRows - 1;
    }
    set_cursor_position(page, static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
}

std::span<const std::uint8_t> VideoBios::screen() const {
    return memory_.span(cell_address(0, 0, 0), kRows * kColumns * 2);
}

}  // namespace glyph::pc::bios
