// The 8042 keyboard controller of AT-class machines: data port 0x60, status and command port 0x64.
//
// Status (read 0x64; HelpPC keyboard controller, dosbox-staging intel8042.cpp):
//   bit 0  output buffer full: a byte from the keyboard (or an answer of the controller) waits at 0x60
//   bit 1  input buffer full: a byte written to 0x60 or 0x64 has not been taken yet; here it stays set
//          while the byte goes out to the keyboard, a whole frame
//   bit 2  system flag (set after the power-on self test)
//   bit 3  the last write went to 0x64 (a command) rather than 0x60 (data)
//   bit 4  1: keyboard not inhibited
//   bits 5-7 timeouts and parity error: never set here
// A byte written to 0x60 goes to the keyboard as one 11-bit frame (start, 8 data, parity, stop) after
// the controller has held the clock low to ask for it: see kAtFrame. Bytes from the keyboard land in the
// output buffer, one at a time, and raise IRQ 1 while interrupts are enabled in the command byte.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>

#include "pc/time.h"

namespace glyph::pc::hw {

// Host-to-keyboard frame: the host holds the clock low at least 100 us, then the keyboard clocks 11 bits
// at 10-16.7 kHz (reference: "AT keyboard controller", the host-to-keyboard link). 12 kHz is the
// middle of that range: 83.3 us per bit, about 1.02 ms per byte.
constexpr Nanoseconds kRequestToSendHold = 100 * kMicrosecond;
constexpr Nanoseconds kAtClockPeriod = 83'333;
constexpr Nanoseconds kAtFrame = kRequestToSendHold + 11 * kAtClockPeriod;

class Kbc8042 {
public:
    // Status bits, port 0x64.
    static constexpr std::uint8_t kOutputBufferFull = 0b0000'0001;
    static constexpr std::uint8_t kInputBufferFull = 0b0000'0010;
    static constexpr std::uint8_t kSystemFlag = 0b0000'0100;
    static constexpr std::uint8_t kLastWriteCommand = 0b0000'1000;
    static constexpr std::uint8_t kNotInhibited = 0b0001'0000;
    // Command byte bits (read with 0x20, written with 0x60).
    static constexpr std::uint8_t kIrq1Enable = 0b0000'0001;
    static constexpr std::uint8_t kKeyboardDisabled = 0b0001'0000;
    // The command byte the AT BIOS leaves: IRQ 1 on, system flag, translation to set 1.
    static constexpr std::uint8_t kBiosCommandByte = 0x45;

    // A byte has fully reached the keyboard.
    struct Delivery {
        Time at;
        std::uint8_t byte;
    };

    std::uint8_t status(Time now) const {
        std::uint8_t status = kSystemFlag | kNotInhibited;
        if (output_full_) status |= kOutputBufferFull;
        if (busy(now)) status |= kInputBufferFull;
        if (last_write_command_) status |= kLastWriteCommand;
        return status;
    }
    // Port 0x60 read: the output buffer (the last byte again when it is empty); empties it.
    std::uint8_t read_data() {
        output_full_ = false;
        return last_output_;
    }
    // Port 0x60 write: a byte for the keyboard, or the argument of a controller command.
    void write_data(Time now, std::uint8_t byte) {
        if (!stuck_ && !expect_command_byte_ && !sending_ && queued_.empty()) {
            // Nothing goes out: the byte starts at once (the queue's round trip left out).
            last_write_command_ = false;
            sending_ = true;
            sending_at_ = now + kAtFrame;
            sending_byte_ = byte;
            return;
        }
        write_data_otherwise(now, byte);
    }
    // Port 0x64 write: a controller command.
    void write_command(Time now, std::uint8_t command);

    // The time the byte now going out reaches the keyboard, kNoDelivery when none goes out.
    static constexpr Nanoseconds kNoDelivery = std::numeric_limits<Nanoseconds>::max();
    Nanoseconds next_delivery_ns() const { return sending_ ? sending_at_.ns : kNoDelivery; }
    // A byte goes out and none waits behind it: its delivery starts nothing after it.
    bool sending_last() const { return sending_ && queued_.empty(); }
    // The byte that reaches the keyboard at next_delivery_ns(); starts the next queued byte.
    Delivery finish_delivery() {
        Delivery done{sending_at_, sending_byte_};
        sending_ = false;
        if (!queued_.empty()) start_next(done.at);
        return done;
    }

    // Free to take a byte from the keyboard: output buffer empty, keyboard enabled, not sending.
    bool receiver_free(Time now) const { return receiver_open() && !(sending_ && sending_at_ > now); }
    // The part of receiver_free that does not depend on a byte going out: output buffer empty and the
    // keyboard enabled.
    bool receiver_open() const { return !output_full_ && (command_byte_ & kKeyboardDisabled) == 0; }
    void receive(std::uint8_t byte) {
        last_output_ = byte;
        output_full_ = true;
    }
    bool interrupt_requested() const { return output_full_ && (command_byte_ & kIrq1Enable); }

    // Fault for tests: the controller never takes a byte from its input buffer, so IBF stays set and
    // every byte written is lost.
    void set_stuck_input_buffer(bool stuck) { stuck_ = stuck; }

private:
    bool busy(Time now) const { return stuck_ || (sending_ && sending_at_ > now) || !queued_.empty(); }
    void start_next(Time now);
    // write_data when the byte does not simply start: the controller stuck, a command's argument, or
    // a byte already going out.
    void write_data_otherwise(Time now, std::uint8_t byte);

    bool output_full_ = false;
    std::uint8_t last_output_ = 0x00;
    std::uint8_t command_byte_ = kBiosCommandByte;
    bool last_write_command_ = false;
    bool expect_command_byte_ = false;  // after command 0x60, the next data byte is the command byte
    bool stuck_ = false;
    // The byte going out (with the time it arrives) and the bytes written after it.
    bool sending_ = false;
    Time sending_at_{};
    std::uint8_t sending_byte_ = 0x00;
    std::deque<std::uint8_t> queued_;
};

}  // namespace glyph::pc::hw
