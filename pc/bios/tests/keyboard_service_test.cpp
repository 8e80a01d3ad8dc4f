// INT 16h 00h/01h: which buffered words the original BIOS's callers see, and in what form.
#include "pc/bios/keyboard_service.h"

#include <gtest/gtest.h>

#include "pc/bios/data_area.h"

namespace glyph::pc::bios {
namespace {

TEST(KeyboardService, StandardFormOfBufferedWords) {
    struct Case {
        KeystrokeWord stored;
        std::optional<KeystrokeWord> read;
    };
    for (auto c :
         {Case{0x1E61, 0x1E61}, Case{0x4800, 0x4800}, Case{0x48E0, 0x4800}, Case{0xE00D, 0x1C0D},
          Case{0xE02F, 0x352F}, Case{0x8500, {}}, Case{0x8600, {}}, Case{0x8C00, {}}, Case{0x8D00, {}},
          Case{0x8400, 0x8400}, Case{0x1AF0, {}}, Case{0x00E0, 0x00E0}, Case{0x00F0, 0x00F0}, Case{0x0000, 0x0000}}) {
        EXPECT_EQ(standard_keystroke(c.stored), c.read) << std::hex << c.stored;
    }
}

TEST(KeyboardService, StatusAndReadSkipDroppedWords) {
    hw::Memory memory;
    initialise_data_area(memory, 0xFC, 3);
    KeyboardBuffer buffer(memory);
    for (KeystrokeWord word : {0x8500, 0x8600, 0x3B00, 0x8500}) buffer.store(word);
    EXPECT_EQ(keyboard_status(buffer), 0x3B00);
    EXPECT_EQ(buffer.size(), 2);
    EXPECT_EQ(keyboard_read(buffer), 0x3B00);
    EXPECT_EQ(keyboard_status(buffer), std::nullopt);
    EXPECT_TRUE(buffer.empty());
}

TEST(KeyboardBuffer, WrapsAroundAndObeysProgramWrittenPointers) {
    hw::Memory memory;
    initialise_data_area(memory, 0xFC, 3);
    KeyboardBuffer buffer(memory);
    for (int round = 0; round < 3; ++round) {
        for (KeystrokeWord w = 1; w <= 15; ++w) EXPECT_TRUE(buffer.store(w));
        EXPECT_FALSE(buffer.store(16));
        EXPECT_TRUE(buffer.full());
        for (KeystrokeWord w = 1; w <= 15; ++w) EXPECT_EQ(buffer.take(), w);
        EXPECT_TRUE(buffer.empty());
    }
    // A program empties the buffer by setting head = tail, as drain routines do.
    buffer.store(0x1E61);
    memory.write_word(memory::kBiosDataSegment, memory::kBufferHead,
                      memory.read_word(memory::kBiosDataSegment, memory::kBufferTail));
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace glyph::pc::bios
