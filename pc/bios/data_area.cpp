// The BIOS's power-on set-up of the data area and the ROM.
#include "pc/bios/data_area.h"

#include "pc/pc.h"

namespace glyph::pc::bios {

namespace {
constexpr std::uint16_t kConventionalMemoryKib = 640;
// Equipment word: bit 0 diskette drives present, bits 4-5 initial video mode (10 colour 80 columns,
// 11 monochrome), bits 6-7 one diskette drive less than the count. RBIL INT 11h.
constexpr std::uint16_t kEquipmentColour = 0b0010'0001;
constexpr std::uint16_t kEquipmentMono = 0b0011'0001;
constexpr std::uint16_t kCrtColour = 0x3D4, kCrtMono = 0x3B4;
constexpr std::uint16_t kTextPageSize = 80 * 25 * 2;
// The cursor a text mode starts with: scan lines 6-7 on a colour card, 11-12 on the monochrome one
// (IBM PC Technical Reference, 6845 set-up of the video BIOS).
constexpr std::uint16_t kColourCursor = 0x0607, kMonoCursor = 0x0B0C;
}  // namespace

void initialise_data_area(hw::Memory& memory, std::uint8_t model_byte, std::uint8_t video_mode) {
    using namespace memory;
    bool mono = video_mode == 7;
    memory.write_word(kBiosDataSegment, area::kEquipment, mono ? kEquipmentMono : kEquipmentColour);
    memory.write_word(kBiosDataSegment, area::kMemorySize, kConventionalMemoryKib);
    memory.write(kBiosDataSegment, kShiftFlags, 0);
    memory.write(kBiosDataSegment, kShiftFlags2, 0);
    memory.write(kBiosDataSegment, kAltKeypad, 0);
    memory.write_word(kBiosDataSegment, kBufferHead, kBufferStart);
    memory.write_word(kBiosDataSegment, kBufferTail, kBufferStart);
    memory.write_word(kBiosDataSegment, area::kBufferStartPtr, kBufferStart);
    memory.write_word(kBiosDataSegment, area::kBufferEndPtr, kBufferEnd);
    memory.write(kBiosDataSegment, kBreakFlag, 0);
    memory.write(kBiosDataSegment, kKeyboardFlags3, flags::kEnhancedKeyboard);
    memory.write(kBiosDataSegment, kControllerFlags, 0);
    memory.write(kBiosDataSegment, area::kVideoMode, video_mode);
    memory.write_word(kBiosDataSegment, area::kColumns, 80);
    memory.write_word(kBiosDataSegment, area::kPageSize, kTextPageSize);
    memory.write_word(kBiosDataSegment, area::kPageStart, 0);
    for (std::uint16_t page = 0; page < 8; ++page)
        memory.write_word(kBiosDataSegment, static_cast<std::uint16_t>(area::kCursorPosition + 2 * page), 0);
    memory.write_word(kBiosDataSegment, area::kCursorShape, mono ? kMonoCursor : kColourCursor);
    memory.write(kBiosDataSegment, area::kActivePage, 0);
    memory.write_word(kBiosDataSegment, area::kCrtPort, mono ? kCrtMono : kCrtColour);
    memory.write(kBiosDataSegment, area::kRows, 24);
    memory.load_rom(kRomBiosSegment, kModelByte, model_byte);
    // Setting the mode clears the text pages to blanks in light grey on black (attribute 07h): 16 KiB
    // on the colour card, 4 KiB on the monochrome one.
    std::uint16_t segment = mono ? kMonoVideoSegment : kColourVideoSegment;
    std::uint32_t bytes = mono ? 0x1000 : 0x4000;
    for (std::uint32_t at = 0; at < bytes; at += 2)
        memory.write_word(segment, static_cast<std::uint16_t>(at), 0x0720);
}

}  // namespace glyph::pc::bios
