// The emulated Glyph-Deck: the three receivers, the AT keyboard's own commands, and the firmware.
#include "device/glyph_deck.h"

#include <string>

#include "device/command_set.h"
#include "device/hex.h"

namespace glyph::device {

namespace {

// The AT keyboard's answers and commands (reference/pc-hardware.md, "AT keyboard command").
constexpr std::uint8_t kAck = 0xFA;
constexpr std::uint8_t kResend = 0xFE;
constexpr std::uint8_t kEcho = 0xEE;
constexpr std::uint8_t kSelfTestPassed = 0xAA;
constexpr std::uint8_t kFirstAtCommand = 0xED;

enum class AtCommand : std::uint8_t {
    SetLeds = 0xED,
    Echo = 0xEE,
    ScanCodeSet = 0xF0,
    Identify = 0xF2,
    Typematic = 0xF3,
    Enable = 0xF4,
    DefaultDisable = 0xF5,
    SetDefault = 0xF6,
    Resend = 0xFE,
    Reset = 0xFF,
};

// The XT keyboard answers a reset 8-10 ms after the clock is released (reference/pc-hardware.md).
constexpr Nanoseconds kXtResetAnswer = 9 * kMillisecond;


}  // namespace

GlyphDeck::GlyphDeck(Memory memory) : memory_(std::move(memory)), firmware_(memory_, faults_, log_, out_) {
    keep_output_changes(&out_.changes());
}

Memory const& GlyphDeck::memory() {
    firmware_.flush();
    return memory_;
}

bool GlyphDeck::press_programmed_key(Time t, std::uint8_t level, std::uint8_t key) {
    return firmware_.type_string(t, Slot{level, key}, false);
}

void GlyphDeck::press_physical_key(Time t, std::uint8_t key) {
    std::uint8_t bytes[] = {key, static_cast<std::uint8_t>(key | 0x80)};
    firmware_.type_key_bytes(t, bytes);
}

void GlyphDeck::take_xt_results() {
    for (auto& r : xt_results_) {
        if (r.byte) {
            deliver(r.time, cable::Path::Xt, *r.byte);
        } else if (r.reset) {
            log_.add(r.time, cable::Path::Xt, LogKind::Command, "clock held low: keyboard reset");
            firmware_.reset(r.time, kXtResetAnswer);
            out_.queue_key(r.time + kXtResetAnswer, 0, kSelfTestPassed);
        } else {
            log_.add(r.time, cable::Path::Xt, LogKind::Error, r.error);
        }
    }
    xt_results_.clear();
}

void GlyphDeck::advance(Time now) {
    // A frame that ends by time alone and gives its byte: the byte straight to the firmware.
    if (auto byte = xt_.advance_byte(now, xt_results_)) deliver(byte->time, cable::Path::Xt, byte->value);
    if (!xt_results_.empty()) take_xt_results();
}

void GlyphDeck::clock_line(Time t, cable::ClockLevel level) {
    xt_.clock_line(t, level, xt_results_);
    if (!xt_results_.empty()) take_xt_results();
}

void GlyphDeck::clock_edges(std::span<cable::ClockEdge const> edges) {
    // The receiver's results are taken in their order once all the edges are in; nothing the firmware
    // does with them reaches back into the receiver.
    if (auto byte = xt_.clock_edges(edges, xt_results_)) deliver(byte->time, cable::Path::Xt, byte->value);
    if (!xt_results_.empty()) take_xt_results();
}

bool GlyphDeck::consume_fault(int& counter) {
    if (counter == 0) return false;
    if (counter > 0) --counter;
    return true;
}

void GlyphDeck::receive_byte(Time t, cable::Path path, std::uint8_t byte) {
    advance(t);
    if (path == cable::Path::Xt) return;  // the XT path has no byte interface
    bool const at = path == cable::Path::At;
    // A reset, an armed fault or an AT command's parameter takes the byte first (apart, so that the
    // common case stays short).
    if (firmware_.resetting(t) || (at && (at_parameter_for_ | faults_.no_ack_bytes | faults_.resend_bytes) != 0)) {
        receive_first(t, path, byte);
        return;
    }
    if (escape_pending_) {
        escape_pending_ = false;
        if (byte < 0x80) {
            if (at) out_.queue_answer(t + kAtAckDelay, kAck);
            auto decoded = static_cast<std::uint8_t>(byte | 0x80);
            // "XX (E0 YY)", made in place: bitmaps and strings bring many such bytes.
            char text[] = "XX (E0 YY)";
            std::string_view const high = hex_pair(decoded), low = hex_pair(byte);
            text[0] = high[0], text[1] = high[1], text[7] = low[0], text[8] = low[1];
            log_.add(t, path, LogKind::Byte, std::string_view(text, sizeof text - 1));
            firmware_.receive(t, path, decoded);
            return;
        }
        log_.add(t, path, LogKind::Error, "E0 followed by " + hex(byte) + ": the escape is dropped");
    }
    if (byte == command::kHighBitEscape) {
        if (at) out_.queue_answer(t + kAtAckDelay, kAck);
        escape_pending_ = true;
        return;
    }
    if (at && byte >= kFirstAtCommand) {
        // The link escapes every byte from E0 up, so an unescaped ED..FF is always the AT keyboard's own
        // command (the BIOS setting the LEDs, say), never part of a Glyph-Deck command.
        at_command(t, byte);
        return;
    }
    if (at) out_.queue_answer(t + kAtAckDelay, kAck);
    deliver(t, path, byte);
}

void GlyphDeck::receive_first(Time t, cable::Path path, std::uint8_t byte) {
    if (firmware_.resetting(t)) {
        // A keyboard in its self-test takes nothing and answers nothing.
        log_.add(t, path, LogKind::Error, "byte " + hex(byte) + " lost: the keyboard is resetting");
        return;
    }
    // The AT path (receive_byte comes here for it alone when the keyboard is not resetting).
    if (consume_fault(faults_.no_ack_bytes)) {
        log_.add(t, path, LogKind::Error, "byte " + hex(byte) + " lost without ACK (fault)");
        return;
    }
    if (consume_fault(faults_.resend_bytes)) {
        log_.add(t, path, LogKind::Error, "byte " + hex(byte) + " answered with RESEND (fault)");
        out_.queue_answer(t + kAtAckDelay, kResend);
        return;
    }
    std::uint8_t command = at_parameter_for_;
    at_parameter_for_ = 0;
    log_.add(t, path, LogKind::Command, "AT command " + hex(command) + " parameter " + hex(byte));
    out_.queue_answer(t + kAtAckDelay, kAck);
    if (command == static_cast<std::uint8_t>(AtCommand::ScanCodeSet) && byte == 0) {
        out_.queue_answer(t + 2 * kAtAckDelay, 0x02);  // the set this keyboard sends
    }
}

void GlyphDeck::at_command(Time t, std::uint8_t byte) {
    auto log_at = [&](std::string const& text) { log_.add(t, cable::Path::At, LogKind::Command, text); };
    Time answer = t + kAtAckDelay;
    switch (static_cast<AtCommand>(byte)) {
        case AtCommand::SetLeds:      // ED: FA, the LED byte, FA
        case AtCommand::Typematic:    // F3: FA, the rate byte, FA
        case AtCommand::ScanCodeSet:  // F0: FA, the set byte, FA (and the set for 00)
            log_at("AT command " + hex(byte));
            out_.queue_answer(answer, kAck);
            at_parameter_for_ = byte;
            return;
        case AtCommand::Echo:  // EE: EE without ACK
            log_at("AT command EE (echo)");
            out_.queue_answer(answer, kEcho);
            return;
        case AtCommand::Identify:  // F2: FA AB 41
            // The keyboard sends FA AB 83; the cable carries what the PC reads from a translating 8042,
            // which makes the 83 a 41, as it does for any real keyboard.
            log_at("AT command F2 (identify)");
            out_.queue_answer(answer, kAck);
            out_.queue_answer(answer + kAtAckDelay, 0xAB);
            out_.queue_answer(answer + 2 * kAtAckDelay, 0x41);
            return;
        case AtCommand::Enable:          // F4
        case AtCommand::DefaultDisable:  // F5
        case AtCommand::SetDefault:      // F6
            log_at("AT command " + hex(byte));
            out_.queue_answer(answer, kAck);
            return;
        case AtCommand::Resend:  // FE: the last byte again
            log_at("AT command FE (resend)");
            out_.queue_answer(answer, out_.last_sent());
            return;
        case AtCommand::Reset:  // FF: FA, self-test, AA
            log_at("AT command FF (reset)");
            out_.queue_answer(answer, kAck);
            firmware_.reset(answer, timing::kReset);
            out_.queue_answer(answer + timing::kReset, kSelfTestPassed);
            escape_pending_ = false;
            return;
    }
    // EF, F1 and the set-3 commands F7..FD: a set-1/2 keyboard asks for them again.
    log_.add(t, cable::Path::At, LogKind::Error, "AT command " + hex(byte) + " not supported: RESEND");
    out_.queue_answer(answer, kResend);
}


std::uint8_t GlyphDeck::take_output(Time now) {
    advance(now);
    std::uint8_t byte = out_.take(now);
    return byte;
}

}  // namespace glyph::device
