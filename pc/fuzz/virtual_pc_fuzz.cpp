// Fuzzes the virtual PC with arbitrary programs: port accesses, the interrupt flag, waits, memory writes
// into the BIOS data area (buffer pointers included), BIOS and DOS keyboard calls, and a keyboard on the
// cable that sends arbitrary bytes at arbitrary times. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>

#include "pc/tests/probe_keyboard.h"
#include "pc/virtual_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glyph;
    // The first two bytes choose the machine and the keyboard's reply; the program follows in
    // pairs of operation and argument, and an odd last byte is ignored.
    if (size < 2) return 0;
    static const std::uint8_t kModels[] = {0xFC, 0xFE, 0xFA, 0xF8};
    static const std::uint16_t kPorts[] = {0x08, 0x21, 0x60, 0x61, 0x64, 0x68, 0x6A, 0x40};
    pc::MachineConfig config;
    config.model_byte = kModels[data[0] & 3];
    // The upper six bits give 1000 to 32500 kHz in steps of 500, so the clock is never zero.
    config.clock_khz = 1000 + (data[0] >> 2) * 500;
    config.layout = static_cast<pc::Country>(1 + data[1] % 8);
    pc::DosFiles files;
    pc::ScriptedInput input;
    input.push_end();
    pc::CapturedOutput output;
    pc::VirtualPc machine(config, files, input, output);
    pc::testing::ProbeKeyboard keyboard;
    // Bit 7 of the second byte leaves the reply empty; otherwise it is 0xFA, the keyboard's
    // acknowledge.
    keyboard.reply = (data[1] & 0x80) ? std::optional<std::uint8_t>{} : std::optional<std::uint8_t>{0xFA};
    machine.attach_keyboard(&keyboard);
    machine.set_break_handler([] {});
    for (std::size_t i = 2; i + 1 < size; i += 2) {
        std::uint8_t op = data[i], arg = data[i + 1];
        // The low four bits choose among sixteen cases, so no pair is wasted; the high bits are
        // left as a further operand.
        switch (op & 0x0F) {
            // The top three bits index the eight ports: op 0x40 reads port 0x60.
            case 0: machine.port_in(kPorts[op >> 5]); break;
            case 1: machine.port_out(kPorts[op >> 5], arg); break;
            case 2: machine.disable_interrupts(); break;
            case 3: machine.enable_interrupts(); break;
            case 4: machine.counted_loop(arg * 37u); break;
            case 5: machine.loop_instructions(arg); break;
            case 6:
                // Offsets run from 0x10 to 0x8F, which takes in the keyboard buffer's pointers: op
                // 0x16 with arg 2 writes 2 to 0x1A, the head.
                machine.poke(pc::memory::kBiosDataSegment,
                             static_cast<std::uint16_t>(0x10 + (op >> 4) * 8 + (arg & 7)), arg);
                break;
            case 7:
                // The byte is due 0 to 2550 microseconds from now; mixing in op lets one delay
                // carry sixteen different bytes.
                keyboard.send(machine.now() + arg * 10 * kMicrosecond, static_cast<std::uint8_t>(arg ^ op));
                break;
            case 8: machine.bios_key_status(); break;
            case 9: machine.bios_read_key(); break;
            case 10: machine.dos_input_status(); break;
            case 11: machine.dos_read_char(); break;
            case 12: machine.write_char_attr(0, arg, op, arg); break;
            case 13: machine.set_cursor_position(op >> 4, arg % 40, arg); break;
            case 14: machine.read_char_attr(arg); break;
            case 15: machine.dos_write(std::string_view(reinterpret_cast<const char*>(data + i), 2)); break;
        }
    }
    return 0;
}
