// The virtual PC as the programs see it: ports and the cable, the BIOS keyboard, the DOS console,
// virtual time. A recording keyboard on the cable shows what the hardware put on it.
#include "pc/virtual_pc.h"

#include <gtest/gtest.h>

#include "pc/tests/probe_keyboard.h"

namespace glyph::pc {
namespace {

using testing::ProbeKeyboard;

// A whole PC with the probe on its cable, built anew by each test, so that flags, buffered
// keystrokes and virtual time of one case cannot leak into the next.
struct Machine {
    explicit Machine(MachineConfig config = {}) : pc(config, files, input, output) { pc.attach_keyboard(&keyboard); }
    explicit Machine(std::uint8_t model_byte) : Machine(config_for(model_byte)) {}

    // An empty `interface` leaves the choice to the model byte; a value overrides it, so 0xFE can
    // be given an AT interface.
    static MachineConfig config_for(std::uint8_t model_byte, std::optional<KeyboardInterface> interface = {}) {
        MachineConfig config;
        config.model_byte = model_byte;
        config.keyboard_interface = interface;
        return config;
    }

    // Of this byte the tests read bit 0x10, set by the keyboard's ACK (FA), and bit 0x20, set by
    // its resend request (FE).
    std::uint8_t flags97() { return pc.peek(memory::kBiosDataSegment, memory::kControllerFlags); }
    // The low four bits are the keys held down (right Shift 1, left Shift 2, Ctrl 4, Alt 8); 0x20
    // is Num Lock and 0x40 Caps Lock.
    std::uint8_t flags17() { return pc.peek(memory::kBiosDataSegment, memory::kShiftFlags); }
    // The keyboard types `codes` from now on, 1 ms apart, and the PC waits until it has taken them all.
    void type(std::vector<std::uint8_t> const& codes) {
        // The wait ends only once the PC has taken the last code, so call this with the PC able to
        // receive. Each turn of the loop lets virtual time pass; without that the scheduled times
        // would never come.
        keyboard.send_all(pc.now() + kMillisecond, codes);
        while (!keyboard.idle()) pc.counted_loop(100);
    }
    // Empties the BIOS buffer through INT 16h 00h. The status call only looks and the read
    // removes, so the read is made only when a word is there; a second call returns only what was
    // typed since.
    std::vector<KeystrokeWord> keystrokes() {
        std::vector<KeystrokeWord> words;
        while (auto word = pc.bios_key_status()) words.push_back(*pc.bios_read_key());
        return words;
    }

    // These three stand before `pc` because it is constructed with them and goes on using them:
    // what a test pushes into `input` later still reaches the PC.
    DosFiles files;
    ScriptedInput input;
    CapturedOutput output;
    VirtualPc pc;
    // Constructed after `pc`, hence attached in the constructor's body and not passed to `pc` as
    // an argument.
    ProbeKeyboard keyboard;
};

// ---- the AT path: 8042 ----------------------------------------------------------------------------

TEST(VirtualPcAt, InputBufferFullWhileTheByteGoesOut) {
    // Bit 0x02 of port 64 says that the controller still holds a byte for the keyboard; a program
    // must see it clear before it writes port 60.
    Machine m(0xFC);
    EXPECT_EQ(m.pc.port_in(0x64) & 0x02, 0);
    Time written = m.pc.now();
    m.pc.port_out(0x60, 0x1B);
    EXPECT_EQ(m.pc.port_in(0x64) & 0x02, 0x02);
    // Each port read costs virtual time, which is what lets this loop end. More than ten turns
    // show that the bit stays up for the length of the transfer and does not just blink.
    int polls = 0;
    while (m.pc.port_in(0x64) & 0x02) ++polls;
    EXPECT_GT(polls, 10);
    ASSERT_EQ(m.keyboard.received.size(), 1u);
    EXPECT_EQ(m.keyboard.received[0].byte, 0x1B);
    EXPECT_EQ(m.keyboard.received[0].path, cable::Path::At);
    // An 11-bit frame at about 12 kHz after the request-to-send hold: about a millisecond.
    auto took = m.keyboard.received[0].at - written;
    EXPECT_GT(took, 900 * kMicrosecond);
    EXPECT_LT(took, 1200 * kMicrosecond);
    // The bit may clear only after the keyboard has the byte, so the loop cannot have ended before
    // the time of receipt.
    EXPECT_GE(m.pc.now(), m.keyboard.received[0].at);
}

TEST(VirtualPcAt, AckAndResendSetTheirBitsThroughIrq1) {
    for (std::uint8_t reply : {0xFA, 0xFE}) {
        // A new machine for each reply, so that a bit left by the ACK cannot pass for the
        // resend's.
        Machine m(0xFC);
        m.keyboard.reply = reply;
        m.pc.port_out(0x60, 0x42);
        // Nothing but the flag is read while waiting, as a program would do it; the bound turns a
        // reply that never comes into a failure instead of a hang.
        int polls = 0;
        while ((m.flags97() & 0x30) == 0 && polls < 6656) ++polls;
        EXPECT_LT(polls, 6656);
        // The mask covers both bits, so the comparison also shows that the other one stayed clear.
        EXPECT_EQ(m.flags97() & 0x30, reply == 0xFA ? 0x10 : 0x20) << std::hex << int(reply);
        // The handler took the byte; the output buffer is empty, no keystroke was stored.
        EXPECT_EQ(m.pc.port_in(0x64) & 0x01, 0);
        EXPECT_FALSE(m.pc.bios_key_status());
    }
}

TEST(VirtualPcAt, NoDeliveryWhileInterruptsOffOrIrq1Masked) {
    // Two ways to hold the interrupt back: the processor's interrupt flag, and bit 1 (IRQ1) of the
    // interrupt controller's mask at port 21.
    for (bool use_mask : {false, true}) {
        Machine m(0xFC);
        if (use_mask) {
            // Read, changed and written back, so that the other interrupt lines keep their masks.
            m.pc.port_out(0x21, m.pc.port_in(0x21) | 0x02);
        } else {
            m.pc.disable_interrupts();
        }
        m.pc.port_out(0x60, 0x42);
        m.pc.counted_loop(10'000);  // about 29 ms at 8 MHz: the ACK has long arrived
        EXPECT_EQ(m.flags97() & 0x10, 0) << use_mask;
        EXPECT_EQ(m.pc.port_in(0x64) & 0x01, 0x01) << "the ACK waits in the output buffer";
        if (use_mask) {
            m.pc.port_out(0x21, m.pc.port_in(0x21) & ~0x02);
        } else {
            m.pc.enable_interrupts();
        }
        // There is no wait between the release and this check: the interrupt was pending all along
        // and is delivered at once, not lost.
        EXPECT_EQ(m.flags97() & 0x10, 0x10) << use_mask;
    }
}

TEST(VirtualPcAt, StuckInputBufferLosesEveryByte) {
    Machine m(0xFC);
    m.pc.set_fault_stuck_input_buffer(true);
    m.pc.port_out(0x60, 0x42);
    // 10,000 passes of 23 cycles at 125 ns are 28.75 ms, many times the millisecond a byte needs,
    // so an empty record below is not a matter of looking too soon.
    m.pc.counted_loop(10'000);
    EXPECT_EQ(m.pc.port_in(0x64) & 0x02, 0x02);
    EXPECT_TRUE(m.keyboard.received.empty());
    // The probe answers only bytes it has received, so neither reply bit can be set.
    EXPECT_EQ(m.flags97() & 0x30, 0);
}

// ---- the XT path: 8255 port B -------------------------------------------------------------------

TEST(VirtualPcXt, PortBClockLineReachesTheCableWithItsTimes) {
    Machine m(0xFE);  // an 8088
    // With interrupts off no handler runs between the writes and adds cycles to the interval
    // measured below.
    m.pc.disable_interrupts();
    // Bit 0x40 of port 61 is the clock line (1 released, 0 low) and bit 0x80 holds the receiver
    // clear. C8 and 88 differ in bit 0x40 alone; C8 and 48 differ in bit 0x80 alone.
    m.pc.port_out(0x61, 0xC8);  // released, as at start: no edge
    Time before_low = m.pc.now();
    m.pc.port_out(0x61, 0x88);
    // Read after the OUT, since the edge carries the time at which the instruction ends. The 8
    // cycles of this first write therefore lie outside the interval.
    Time low = m.pc.now();
    m.pc.loop_instructions(70);
    m.pc.port_out(0x61, 0x88);  // the same level again: no edge
    m.pc.port_out(0x61, 0xC8);
    // From `low` to here: 70 x 17 + 8 + 8 = 1206 cycles, 150,750 ns at 125 ns each.
    Time high = m.pc.now();
    // Lets the receiver go but leaves the clock bit set, so the count below stays at two edges.
    m.pc.port_out(0x61, 0x48);
    ASSERT_EQ(m.keyboard.edges.size(), 2u);
    EXPECT_EQ(m.keyboard.edges[0].level, cable::ClockLevel::Low);
    EXPECT_EQ(m.keyboard.edges[0].at, low);
    EXPECT_GT(low, before_low);
    EXPECT_EQ(m.keyboard.edges[1].level, cable::ClockLevel::Released);
    EXPECT_EQ(m.keyboard.edges[1].at, high);
    // 70 LOOPs taken (17 cycles each), the OUT of 0x88 and the OUT of 0xC8 (8 each): at 8 MHz.
    EXPECT_EQ(high - low, (70 * 17 + 8 + 8) * 125);
}

TEST(VirtualPcXt, KeysWaitWhileThePcSendsAndArriveAfterwards) {
    Machine m(0xFE);
    m.keyboard.send(m.pc.now() + 100 * kMicrosecond, 0x1E);  // 'a' pressed
    m.pc.disable_interrupts();
    m.pc.port_out(0x21, 0xFF);
    m.pc.port_out(0x61, 0xC8);  // receiver held clear
    // At 71 cycles a pass on the 8088 this is nearly 9 ms, far beyond the 100 microseconds after
    // which the key was due.
    m.pc.counted_loop(1000);
    // The code is still with the keyboard: a cleared receiver delays it and does not lose it.
    EXPECT_FALSE(m.keyboard.idle());
    m.pc.port_out(0x61, 0x48);
    // B8 leaves bits 0, 1, 2 and 6 clear, so IRQ1 is let through again.
    m.pc.port_out(0x21, 0xB8);
    m.pc.enable_interrupts();
    m.pc.counted_loop(10);
    EXPECT_TRUE(m.keyboard.idle());
    // A keystroke word has the scan code in its high byte and the character in its low one: 1E and
    // 61, 'a'.
    EXPECT_EQ(m.keystrokes(), std::vector<KeystrokeWord>{0x1E61});
}

// ---- the class-3 byte interface -------------------------------------------------------------------

TEST(VirtualPcModel30, HandshakeDropsWhileTheKeyboardTakesTheByte) {
    Machine m(0xFA);
    // At rest both bits are set. 0x10 falls with the write itself; 0x08 falls a little later and
    // comes back when the keyboard has the byte.
    EXPECT_EQ(m.pc.port_in(0x6A) & 0x18, 0x18);
    Time written = m.pc.now();
    m.pc.port_out(0x68, 0x89);
    EXPECT_EQ(m.pc.port_in(0x6A) & 0x10, 0) << "not ready while the byte goes out";
    // The two loops must run in this order: 0x08 is still set just after the write, so waiting for
    // it to be set without first seeing it fall would end at once.
    int reads = 0;
    while ((m.pc.port_in(0x6A) & 0x08) && reads < 3001) ++reads;
    EXPECT_LT(reads, 3001);
    // The falling bit marks the start of the transfer; the byte is not yet with the keyboard.
    EXPECT_TRUE(m.keyboard.received.empty());
    reads = 0;
    while (!(m.pc.port_in(0x6A) & 0x08) && reads < 3001) ++reads;
    EXPECT_LT(reads, 3001);
    ASSERT_EQ(m.keyboard.received.size(), 1u);
    EXPECT_EQ(m.keyboard.received[0].byte, 0x89);
    EXPECT_EQ(m.keyboard.received[0].path, cable::Path::Model30);
    EXPECT_GT(m.keyboard.received[0].at - written, 900 * kMicrosecond);
    EXPECT_EQ(m.pc.port_in(0x6A) & 0x18, 0x18);
}

TEST(VirtualPcModel30, WithoutKeyboardTheHandshakeNeverDrops) {
    Machine m(0xFA);
    // Takes off the probe that the constructor attached.
    m.pc.attach_keyboard(nullptr);
    m.pc.port_out(0x68, 0x41);
    int reads = 0;
    while ((m.pc.port_in(0x6A) & 0x08) && reads < 3001) ++reads;
    // The loop ended by its bound, so 0x08 was set at each of the 3001 reads.
    EXPECT_EQ(reads, 3001);
}

// ---- paths the machine does not have --------------------------------------------------------------

TEST(VirtualPc, PathsTheMachineLacksGiveOpenBusAndReachNothing) {
    struct Case {
        std::uint8_t model_byte;
        std::optional<KeyboardInterface> interface;
    };
    // The first three cases cover the three interfaces by model byte; the last puts an AT
    // interface on model FE, where the XT path must be absent although the byte says XT.
    for (auto c : {Case{0xFC, {}}, Case{0xFE, {}}, Case{0xFA, {}}, Case{0xFE, KeyboardInterface::At}}) {
        Machine m(Machine::config_for(c.model_byte, c.interface));
        auto interface = m.pc.keyboard_interface();
        if (interface != KeyboardInterface::At) {
            EXPECT_EQ(m.pc.port_in(0x64), 0xFF);
            m.pc.port_out(0x60, 0x42);
        }
        if (interface != KeyboardInterface::Model30) {
            EXPECT_EQ(m.pc.port_in(0x6A), 0xFF);
            m.pc.port_out(0x68, 0x42);
        }
        // On an XT interface these same writes do make edges, so the check applies to the others
        // alone.
        if (interface != KeyboardInterface::Xt) {
            m.pc.port_out(0x61, 0x88);
            m.pc.port_out(0x61, 0xC8);
            EXPECT_TRUE(m.keyboard.edges.empty());
        }
        m.pc.counted_loop(10'000);
        EXPECT_TRUE(m.keyboard.received.empty()) << int(c.model_byte);
    }
}

TEST(VirtualPc, ModelByteAndInterfaceFollowTheConfiguration) {
    for (std::uint8_t model : {0xFC, 0xFE, 0xFF, 0xFB, 0xFD, 0xFA, 0xF8}) {
        Machine m(model);
        EXPECT_EQ(m.pc.peek(memory::kRomBiosSegment, memory::kModelByte), model);
        // A write to ROM is ignored, so the byte must read the same afterwards.
        m.pc.poke(memory::kRomBiosSegment, memory::kModelByte, 0x00);  // ROM
        EXPECT_EQ(m.pc.peek(memory::kRomBiosSegment, memory::kModelByte), model);
        EXPECT_EQ(m.pc.keyboard_interface(), interface_for_model_byte(model));
    }
    // The loop above only compares the machine with this function; these lines pin the function
    // itself. An unknown byte such as 00 counts as AT.
    EXPECT_EQ(interface_for_model_byte(0xFC), KeyboardInterface::At);
    EXPECT_EQ(interface_for_model_byte(0xFD), KeyboardInterface::Xt);
    EXPECT_EQ(interface_for_model_byte(0xFA), KeyboardInterface::Model30);
    EXPECT_EQ(interface_for_model_byte(0x00), KeyboardInterface::At);
}

// ---- the BIOS keyboard ------------------------------------------------------------------------------

TEST(VirtualPcBios, BufferHoldsFifteenKeystrokesAndBeepsWhenFull) {
    Machine m;
    std::vector<std::uint8_t> codes;
    // A break code is the make code with bit 0x80 set: 1E pressed, 9E released.
    for (int i = 0; i < 16; ++i) codes.insert(codes.end(), {0x1E, 0x9E});  // 'a' 16 times
    m.type(codes);
    // The BIOS ring has 16 words but keeps one free, as equal head and tail mean empty. The
    // sixteenth 'a' therefore finds it full, is dropped and beeps.
    EXPECT_EQ(m.pc.beep_count(), 1);
    EXPECT_EQ(m.output.text(), "\a");
    EXPECT_EQ(m.keystrokes().size(), 15u);
}

TEST(VirtualPcBios, ShiftStatesAndProgramWrittenFlags) {
    Machine m;
    m.type({0x2A, 0x1E, 0x9E, 0xAA, 0x1E, 0x9E});  // Shift+a, a
    EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{0x1E41, 0x1E61}));
    // Releasing Shift (AA) clears its bit, while the Caps Lock bit tested next outlives the key's
    // release.
    EXPECT_EQ(m.flags17() & 0x0F, 0);
    m.type({0x3A, 0xBA, 0x1E, 0x9E});  // Caps Lock, a
    EXPECT_EQ(m.flags17() & 0x40, 0x40);
    EXPECT_EQ(m.keystrokes(), std::vector<KeystrokeWord>{0x1E41});
    // A program turns Num Lock on and everything else off: the handler follows the written value.
    m.pc.poke(memory::kBiosDataSegment, memory::kShiftFlags, 0x20);
    // The 20 written above also cleared the Caps Lock bit, so 'a' comes out lower-case again;
    // keypad 7 gives the digit (4737) and not Home (4700).
    m.pc.poke(memory::kBiosDataSegment, memory::kShiftFlags2, 0x00);
    m.type({0x47, 0xC7, 0x1E, 0x9E});  // keypad 7, a
    EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{0x4737, 0x1E61}));
    m.type({0x1D, 0x1E, 0x9E, 0x9D});  // Ctrl+a
    EXPECT_EQ(m.keystrokes(), std::vector<KeystrokeWord>{0x1E01});
    EXPECT_EQ(m.flags17() & 0x04, 0);
}

TEST(VirtualPcBios, AltAndKeypadDigits) {
    struct Case {
        std::vector<std::uint8_t> digits;  // keypad make codes
        std::vector<KeystrokeWord> expected;
    };
    // Keypad 1 = 4F, 3 = 51, 0 = 52, 2 = 50, 5 = 4C, 6 = 4D.
    for (auto const& c : {Case{{0x4F, 0x51, 0x52}, {0x0082}},  // 130: e acute in CP437
                          Case{{0x51, 0x52, 0x52}, {0x002C}},  // 300 wraps to 2C
                          Case{{0x50, 0x4C, 0x4D}, {}},        // 256 wraps to 0: nothing
                          Case{{0x4C}, {0x0005}}}) {
        Machine m;
        std::vector<std::uint8_t> codes{0x38};
        // The number builds up in one byte, times ten plus the digit: 1, 13, 130 gives 82 hex, and
        // 300 - 256 = 44 gives 2C.
        for (auto d : c.digits) codes.insert(codes.end(), {d, static_cast<std::uint8_t>(d | 0x80)});
        // Only the release of Alt stores the number, as a word with scan code 0; a result of 0
        // stores nothing.
        codes.push_back(0xB8);
        m.type(codes);
        EXPECT_EQ(m.keystrokes(), c.expected);
    }
    Machine m;
    m.type({0x38, 0x4F, 0xCF, 0x1E, 0x9E, 0xB8});  // Alt+1, then a: the value is dropped
    EXPECT_EQ(m.keystrokes(), std::vector<KeystrokeWord>{0x1E00});
    // The grey keys (after E0) are not keypad digits.
    m.type({0x38, 0xE0, 0x4F, 0xE0, 0xCF, 0xB8});
    EXPECT_EQ(m.pc.peek(memory::kBiosDataSegment, memory::kAltKeypad), 0);
}

TEST(VirtualPcBios, Int16DropsEnhancedKeystrokes) {
    Machine m;
    // The call drops F11 and F12, which older programs do not know, and hands out grey Up with
    // character 00 in place of its E0 marker, just like the keypad's Up.
    m.type({0x57, 0xD7, 0x58, 0xD8, 0xE0, 0x48, 0xE0, 0xC8, 0x3B, 0xBB});  // F11, F12, grey Up, F1
    EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{0x4800, 0x3B00}));
    m.type({0x2A, 0x3B, 0xBB, 0xAA, 0x1D, 0x3B, 0xBB, 0x9D, 0x38, 0x3B, 0xBB, 0xB8});  // Shift/Ctrl/Alt F1
    EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{0x5400, 0x5E00, 0x6800}));
}

TEST(VirtualPcBios, FunctionAndCursorKeysGiveTheirWords) {
    Machine m;
    // F1..F10 alone and with Shift (2A), Ctrl (1D), Alt (38): scan codes 3B-44, 54-5D, 5E-67, 68-71.
    struct Modifier {
        std::optional<std::uint8_t> key;
        std::uint8_t first_scan;
    };
    for (auto mod : {Modifier{{}, 0x3B}, Modifier{0x2A, 0x54}, Modifier{0x1D, 0x5E}, Modifier{0x38, 0x68}}) {
        for (std::uint8_t i = 0; i < 10; ++i) {
            std::vector<std::uint8_t> codes;
            if (mod.key) codes.push_back(*mod.key);
            codes.insert(codes.end(), {static_cast<std::uint8_t>(0x3B + i), static_cast<std::uint8_t>(0xBB + i)});
            if (mod.key) codes.push_back(static_cast<std::uint8_t>(*mod.key | 0x80));
            // One key at a time, read before the next, so the fifteen-word buffer cannot fill up.
            m.type(codes);
            // Ctrl+F3, for example: i is 2, 5E + 2 = 60, so the word is 6000.
            EXPECT_EQ(m.keystrokes(),
                      std::vector<KeystrokeWord>{static_cast<KeystrokeWord>((mod.first_scan + i) << 8)})
                << "F" << i + 1 << " first scan " << std::hex << int(mod.first_scan);
        }
    }
    // The cursor keys, from the keypad without Num Lock and from the grey block: character 0.
    for (std::uint8_t key : {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53}) {
        // The same key twice, plain and from the grey block; there E0 precedes the break code as
        // well as the make code.
        m.type({key, static_cast<std::uint8_t>(key | 0x80), 0xE0, key, 0xE0, static_cast<std::uint8_t>(key | 0x80)});
        auto word = static_cast<KeystrokeWord>(key << 8);
        EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{word, word})) << std::hex << int(key);
    }
}

// ---- the DOS console ---------------------------------------------------------------------------

TEST(VirtualPcDos, ExtendedKeyReadsAsZeroThenScanCode) {
    Machine m;
    m.input.push_extended(0x48);  // Up
    m.input.push_text("x");
    EXPECT_TRUE(m.pc.dos_input_status());
    EXPECT_EQ(m.pc.dos_read_char(), 0);
    // Half a key still counts as input: the scan code waits for the next read.
    EXPECT_TRUE(m.pc.dos_input_status());
    EXPECT_EQ(m.pc.dos_read_char(), 0x48);
    EXPECT_EQ(m.pc.dos_read_char(), 'x');
    EXPECT_FALSE(m.pc.dos_input_status());
    EXPECT_EQ(m.pc.dos_read_char(), std::nullopt) << "input ended: nothing, never a hang";
    EXPECT_EQ(m.pc.bios_read_key(), std::nullopt);
}

// DOS 4 and later read the console with INT 16h 10h/11h on an AT-class BIOS that reports an enhanced
// keyboard, so F11 and F12 reach DOS input there; an XT's BIOS has only 00h/01h. The grey keys and the
// keypad's Enter read alike on both (the BIOS stores them with character 00 and as Enter).
TEST(VirtualPcDos, EnhancedKeystrokesReachDosInputOnAnAtOnly) {
    using Bytes = std::vector<std::uint8_t>;
    auto dos_bytes = [](Machine& m) {
        Bytes bytes;
        while (m.pc.dos_input_status()) bytes.push_back(*m.pc.dos_read_char());
        return bytes;
    };
    // F11, F12, grey Up, keypad Enter, F1.
    Bytes const typed = {0x57, 0xD7, 0x58, 0xD8, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0x1C, 0xE0, 0x9C, 0x3B, 0xBB};
    for (std::uint8_t model : {0xFC, 0xFA}) {
        Machine m(model);
        m.type(typed);
        // Five keys make nine bytes: F11, F12, Up and F1 are a zero and a scan code each, while
        // the keypad's Enter is a single 0D.
        EXPECT_EQ(dos_bytes(m), (Bytes{0, 0x85, 0, 0x86, 0, 0x48, 0x0D, 0, 0x3B})) << std::hex << int(model);
        m.type(typed);
        EXPECT_EQ(m.keystrokes(), (std::vector<KeystrokeWord>{0x4800, 0x1C0D, 0x3B00}))
            << "INT 16h 00h still filters";
    }
    for (std::uint8_t model : {0xFE, 0xFF, 0xFB, 0xFD}) {
        Machine m(model);
        m.type(typed);
        EXPECT_EQ(dos_bytes(m), (Bytes{0, 0x48, 0x0D, 0, 0x3B})) << std::hex << int(model);
    }
    // A word with the E0 marker reads as E0 and its scan code through 10h, as 00 and the scan code
    // through 00h; the character E0 from Alt and the keypad is one byte.
    for (auto [model, expected] : {std::pair<std::uint8_t, Bytes>{0xFC, {0xE0, 0x4D, 0xE0, 'x'}},
                                   std::pair<std::uint8_t, Bytes>{0xFE, {0x00, 0x4D, 0xE0, 'x'}}}) {
        Machine m(model);
        // In 4DE0 the scan code 4D makes the E0 a marker (grey Right); in 00E0 the scan code is 0,
        // so E0 is a character of its own and takes one byte.
        m.input.push_key(0x4DE0);
        m.input.push_key(0x00E0);
        m.input.push_text("x");
        EXPECT_EQ(dos_bytes(m), expected) << std::hex << int(model);
    }
}

TEST(VirtualPcDos, ReadWaitsForTheKeyboardsScheduledKeystroke) {
    Machine m;
    m.keyboard.send_all(Time{50 * kMillisecond}, {0x25, 0xA5});  // k
    // The status call does not wait: the key is due at 50 ms and the clock is far short of that.
    EXPECT_FALSE(m.pc.dos_input_status());
    EXPECT_EQ(m.pc.dos_read_char(), 'k');
    EXPECT_GE(m.pc.now(), Time{50 * kMillisecond});
    // The press at 50 ms is enough to finish the read; it neither polls in coarse steps nor
    // overshoots.
    EXPECT_LT(m.pc.now(), Time{52 * kMillisecond});
}

TEST(VirtualPcDos, ScriptedKeyAtALaterTimeAdvancesTheClock) {
    Machine m;
    m.input.push_text("y", Time{3 * kSecond});
    EXPECT_FALSE(m.pc.dos_input_status());
    EXPECT_EQ(m.pc.dos_read_char(), 'y');
    EXPECT_GE(m.pc.now(), Time{3 * kSecond});
}

TEST(VirtualPcDos, StandardInputReadsALineWithEcho) {
    Machine m;
    m.input.push_text("ab");
    m.input.push_key(0x0E08);  // Backspace
    m.input.push_text("c\rrest");
    std::string read;
    while (auto byte = m.pc.stdin_read_char()) read.push_back(static_cast<char>(*byte));
    // The deleted 'b' never reaches the reader, so a line is held back for editing until Enter. CR
    // is delivered as a line feed, and "rest", which has no Enter, is handed over when the input
    // ends.
    EXPECT_EQ(read, "ac\nrest");
    // Backspace echoes as back, blank, back, which wipes the character from the screen; Enter
    // echoes as CR LF.
    EXPECT_EQ(m.output.text(), "ab\b \bc\r\nrest");
}

TEST(VirtualPcDos, RedirectedStandardInputHasNoEcho) {
    Machine m;
    m.pc.set_stdin_is_console(false);
    m.input.push_text("x\ny");
    std::string read;
    while (auto byte = m.pc.stdin_read_char()) read.push_back(static_cast<char>(*byte));
    EXPECT_EQ(read, "x\ny");
    EXPECT_EQ(m.output.text(), "");
}

TEST(VirtualPcDos, BeforeWaitHookRunsOnlyWhenNothingElseCanHappen) {
    Machine m;
    int waits = 0;
    m.pc.set_before_wait([&] { ++waits; });
    m.keyboard.send_all(Time{5 * kMillisecond}, {0x1E, 0x9E});
    EXPECT_EQ(m.pc.dos_read_char(), 'a');
    EXPECT_EQ(waits, 0) << "the keyboard's keystroke was on its way";
    m.input.push_text("b", Time{kSecond});
    EXPECT_EQ(m.pc.dos_read_char(), 'b');
    // A key the user types later is a real wait, so the hook runs, and once only for the whole
    // wait.
    EXPECT_EQ(waits, 1);
}

TEST(VirtualPcDos, ModifiersFromTheUserSetTheLowShiftBits) {
    Machine m;
    m.pc.poke(memory::kBiosDataSegment, memory::kShiftFlags, 0x20);  // Num Lock on
    m.input.push_modifiers(0x05);                                    // right Shift and Ctrl
    m.input.push_text("q");
    EXPECT_EQ(m.pc.dos_read_char(), 'q');
    // 20 + 05: the user's modifiers go into the low bits and Num Lock is left as it was.
    EXPECT_EQ(m.flags17(), 0x25);
}

TEST(VirtualPcDos, CtrlBreakCallsTheHandlerAtTheNextConsoleOperation) {
    Machine m;
    int calls = 0;
    m.pc.set_break_handler([&] { ++calls; });
    m.type({0x1E, 0x9E, 0x1D, 0x46, 0xC6, 0x9D});  // a, Ctrl-Break
    EXPECT_EQ(m.pc.peek(memory::kBiosDataSegment, memory::kBreakFlag) & 0x80, 0x80);
    // The keyboard interrupt only notes the break in the flag's bit 0x80; the handler waits for a
    // console call.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(m.pc.dos_input_status()) << "the buffer was emptied, the break marker swallowed";
    EXPECT_EQ(calls, 1);
    m.input.push_break();
    // Plain output does not look at the input, so it does not find the Break.
    m.pc.dos_write("x");
    EXPECT_EQ(calls, 1) << "the user's Break is taken when the console next looks at input";
    EXPECT_FALSE(m.pc.dos_input_status());
    EXPECT_EQ(calls, 2);
}

TEST(VirtualPcDos, CtrlBreakWithoutHandlerEndsTheProgram) {
    Machine m;
    m.input.push_text("\x03");  // Ctrl-C
    auto program = [](Pc& pc, std::vector<std::string> const&) -> int {
        pc.dos_read_char();
        return 0;
    };
    // The program itself would return 0; the 1 shows that it was ended inside its read.
    EXPECT_EQ(run_program(program, m.pc, {}), 1);
    EXPECT_EQ(m.output.text(), "^C\r\n");
}

// ---- video ----------------------------------------------------------------------------------------

TEST(VirtualPcVideo, ModeSegmentCursorAndCells) {
    for (std::uint8_t mode : {3, 7}) {
        MachineConfig config;
        config.video_mode = mode;
        Machine m(config);
        EXPECT_EQ(m.pc.video_mode(), mode);
        // Mode 7 is the monochrome text mode with its memory at B000; the colour text modes have
        // theirs at B800.
        std::uint16_t segment = mode == 7 ? 0xB000 : 0xB800;
        m.pc.set_cursor_position(0, 2, 5);
        // Fills the cells at columns 5, 6 and 7 and leaves the cursor at column 5, as the checks
        // further down confirm.
        m.pc.write_char_attr(0, 'Q', 0x1F, 3);
        EXPECT_EQ(m.pc.read_char_attr(0), 0x1F51);
        // A cell is two bytes, character then attribute: column 7 of row 2 is at (160 + 7) x 2 =
        // 334, the last one written. The next cell must still be blank.
        EXPECT_EQ(m.pc.peek(segment, (2 * 80 + 7) * 2), 'Q');
        EXPECT_EQ(m.pc.peek(segment, (2 * 80 + 8) * 2), ' ');
        m.pc.poke(segment, 0, 'Z');
        EXPECT_EQ(m.pc.video_memory()[0], 'Z');
        m.pc.set_cursor_shape(0x20, 0x2E);
        auto cursor = m.pc.cursor();
        EXPECT_EQ(cursor.row, 2);
        EXPECT_EQ(cursor.column, 5);
        EXPECT_EQ(cursor.start_line, 0x20);
        EXPECT_EQ(cursor.end_line, 0x2E);
    }
}

TEST(VirtualPcVideo, TeletypeOutputOnTheScreenScrollsAtRow25) {
    Machine m;
    m.pc.set_console_on_screen(true);
    for (int i = 0; i < 25; ++i) m.pc.print("line %d\r\n", i);
    // Backspace only moves the cursor; it is the X that replaces the 'b'.
    m.pc.dos_write("ab\bX\a");
    auto screen = m.pc.video_memory();
    auto row_text = [&](int row) {
        std::string text;
        for (int c = 0; c < 7; ++c) text.push_back(static_cast<char>(screen[(row * 80 + c) * 2]));
        return text;
    };
    EXPECT_EQ(row_text(0), "line 1 ");
    EXPECT_EQ(row_text(23), "line 24");
    EXPECT_EQ(row_text(24).substr(0, 2), "aX");
    EXPECT_EQ(m.pc.cursor().row, 24);
    EXPECT_EQ(m.pc.cursor().column, 2);
    EXPECT_EQ(m.pc.beep_count(), 1);
    // With the console on the screen the text stays there, and just the bell reaches the host.
    EXPECT_EQ(m.output.text(), "\a");
}

// Standard output in text mode: "\n" starts the next row at column 0 on the screen, as CR LF does on
// DOS; to the host's output the bytes pass as they are.
TEST(VirtualPcVideo, LineFeedOfStandardOutputStartsTheNextRowAtColumn0) {
    Machine m;
    m.pc.set_console_on_screen(true);
    m.pc.set_cursor_position(0, 3, 40);
    // A bare line feed and CR LF must each move down one row: the text goes to rows 3, 4 and 5.
    m.pc.print("ab\n -> cd\r\nef");
    auto screen = m.pc.video_memory();
    auto text = [&](int row, int column, int length) {
        std::string t;
        for (int c = column; c < column + length; ++c) t.push_back(static_cast<char>(screen[(row * 80 + c) * 2]));
        return t;
    };
    EXPECT_EQ(text(3, 40, 2), "ab");
    EXPECT_EQ(text(4, 0, 6), " -> cd");
    EXPECT_EQ(text(5, 0, 2), "ef");
    EXPECT_EQ(m.pc.cursor().row, 5);
    EXPECT_EQ(m.pc.cursor().column, 2);

    Machine host;
    host.pc.print("ab\ncd\n");
    EXPECT_EQ(host.output.text(), "ab\ncd\n");
}

// ---- virtual time ---------------------------------------------------------------------------------

TEST(VirtualPcTime, LongWaitsCostVirtualTimeOnly) {
    Machine m;                            // an 80286 at 8 MHz
    m.pc.counted_loop(4'000'000'000ull);  // 23 cycles each: 11500 s
    // The product is 11,500,000,000,000 ns, past the range of 32 bits, hence the ll on the
    // literal. The comparison is exact because a cycle at 8 MHz is a whole 125 ns.
    EXPECT_EQ(m.pc.now(), Time{4'000'000'000ll * 23 * 125});
    MachineConfig config = Machine::config_for(0xFE);
    // A cycle at 4.77 MHz is about 209.6 ns, not a whole number, so the checks below allow 1000 ns
    // of rounding.
    config.clock_khz = 4770;
    Machine xt(config);
    xt.pc.counted_loop(1'000'000);
    EXPECT_NEAR(static_cast<double>(xt.pc.now().ns), 1e6 * 71 / 4.77e6 * 1e9, 1e3);
    xt.pc.no_operations(1000);
    // A count of 0 costs nothing here, unlike a real LOOP entered with CX at 0, which goes round
    // 65,536 times. Even one LOOP of 17 cycles, some 3.6 microseconds, would exceed the tolerance.
    // The 3000 cycles below are the 1000 NOPs at 3 each.
    xt.pc.loop_instructions(0);
    EXPECT_NEAR(static_cast<double>(xt.pc.now().ns), (1e6 * 71 + 3000) / 4.77e6 * 1e9, 1e3);
}

}  // namespace
}  // namespace glyph::pc
