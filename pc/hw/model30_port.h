// The byte interface of Model-30-class machines: data port 0x68, status port 0x6A.
//
// Status (read 0x6A):
//   bit 4  1: the interface takes a byte at 0x68
//   bit 3  handshake: 1 at rest; drops to 0 when the keyboard starts taking a byte written to 0x68 and
//          returns to 1 when the byte has arrived
//   other bits read 0
// No IBM document describes this interface (reference: "The Model-30-class interface"); the suite's
// programs define the protocol and this port implements it. A byte goes to the keyboard in the same
// frame as through an 8042 (kAtFrame): the handshake drops when the keyboard starts clocking it in,
// after the request-to-send hold, and rises when the frame is done. With no keyboard on the cable
// nobody takes the byte: the handshake stays at 1 and the interface is ready again after a frame's time.
// A byte written while the interface is not ready is lost.
//
// Bytes from the keyboard come in through port 0x60 with IRQ 1, one at a time: reading 0x60 takes the
// byte and frees the receiver.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "pc/hw/kbc_8042.h"  // kAtFrame, kRequestToSendHold
#include "pc/time.h"

namespace glyph::pc::hw {

class Model30Port {
public:
    static constexpr std::uint8_t kReady = 0b0001'0000;      // bit 4
    static constexpr std::uint8_t kHandshake = 0b0000'1000;  // bit 3

    struct Delivery {
        Time at;
        std::uint8_t byte;
    };

    std::uint8_t status(Time now) const {
        std::uint8_t status = kHandshake;
        if (!sending_ || sending_at_ <= now) return status | kReady;
        if (taken_ && now >= started_ + kRequestToSendHold) status &= ~kHandshake;
        return status;
    }
    // The next time after `now` at which status() reads differently by itself: the handshake drops, or
    // the interface is ready again. Nothing while no byte goes out.
    std::optional<Time> next_status_change(Time now) const {
        if (!sending_ || sending_at_ <= now) return std::nullopt;
        Time drop = started_ + kRequestToSendHold;
        if (taken_ && now < drop) return drop;
        return sending_at_;
    }
    // Port 0x68 write. `keyboard_attached`: whether anything on the cable takes the byte. Whether the
    // byte goes out (false: the interface was not ready, the byte is lost).
    bool write_data(Time now, std::uint8_t byte, bool keyboard_attached) {
        last_written_ = byte;
        if (sending_ && sending_at_ > now) return false;  // not ready: the byte is lost
        sending_ = true;
        started_ = now;
        sending_at_ = now + kAtFrame;
        sending_byte_ = byte;
        taken_ = keyboard_attached;
        return true;
    }
    // Whether a byte goes out (until its delivery is finished), and whether a keyboard clocks it in.
    bool sending() const { return sending_; }
    bool taken() const { return taken_; }
    std::uint8_t last_written() const { return last_written_; }

    // The time the byte now going out reaches the keyboard, kNoDelivery when none goes out.
    static constexpr Nanoseconds kNoDelivery = std::numeric_limits<Nanoseconds>::max();
    Nanoseconds next_delivery_ns() const { return sending_ ? sending_at_.ns : kNoDelivery; }
    Delivery finish_delivery() {
        sending_ = false;
        return Delivery{sending_at_, sending_byte_};
    }

    // The receiving side (port 0x60).
    bool receiver_free(Time now) const { return !full_ && !(sending_ && sending_at_ > now); }
    bool receiver_open() const { return !full_; }
    void receive(std::uint8_t byte) {
        received_ = byte;
        full_ = true;
    }
    std::uint8_t read_received() {
        full_ = false;
        return received_;
    }
    bool interrupt_requested() const { return full_; }

private:
    // The byte going out: when it started, when it arrives, and whether a keyboard clocks it in.
    bool sending_ = false;
    bool taken_ = false;
    Time started_{};
    Time sending_at_{};
    std::uint8_t sending_byte_ = 0x00;
    std::uint8_t last_written_ = 0x00;
    std::uint8_t received_ = 0x00;
    bool full_ = false;
};

}  // namespace glyph::pc::hw
