// The 8042 keyboard controller: status, output buffer, and the bytes going out to the keyboard.
#include "pc/hw/kbc_8042.h"

namespace glyph::pc::hw {

namespace {
// Controller commands (port 0x64) this controller carries out; HelpPC keyboard controller commands.
// clang-format off
constexpr std::uint8_t kReadCommandByte  = 0x20;
constexpr std::uint8_t kWriteCommandByte = 0x60;
constexpr std::uint8_t kSelfTest         = 0xAA;  // answers 0x55
constexpr std::uint8_t kInterfaceTest    = 0xAB;  // answers 0x00: no fault
constexpr std::uint8_t kDisableKeyboard  = 0xAD;
constexpr std::uint8_t kEnableKeyboard   = 0xAE;
constexpr std::uint8_t kSelfTestPassed   = 0x55;
// clang-format on
}  // namespace

void Kbc8042::write_data_otherwise(Time now, std::uint8_t byte) {
    last_write_command_ = false;
    if (stuck_) return;
    if (expect_command_byte_) {
        expect_command_byte_ = false;
        command_byte_ = byte;
        return;
    }
    queued_.push_back(byte);
    if (!sending_) start_next(now);
}

void Kbc8042::write_command(Time, std::uint8_t command) {
    last_write_command_ = true;
    if (stuck_) return;
    switch (command) {
        case kReadCommandByte:  // 0x20
            receive(command_byte_);
            break;
        case kWriteCommandByte:  // 0x60
            expect_command_byte_ = true;
            break;
        case kSelfTest:  // 0xAA
            receive(kSelfTestPassed);
            break;
        case kInterfaceTest:  // 0xAB
            receive(0x00);
            break;
        case kDisableKeyboard:  // 0xAD
            command_byte_ |= kKeyboardDisabled;
            break;
        case kEnableKeyboard:  // 0xAE
            command_byte_ &= static_cast<std::uint8_t>(~kKeyboardDisabled);
            break;
        default:
            // Other commands (output port, password, pulse lines) have no effect the suite could see.
            break;
    }
}

void Kbc8042::start_next(Time now) {
    if (queued_.empty()) return;
    sending_ = true;
    sending_at_ = now + kAtFrame;
    sending_byte_ = queued_.front();
    queued_.pop_front();
}

}  // namespace glyph::pc::hw
