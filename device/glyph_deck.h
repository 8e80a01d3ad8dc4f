// The emulated Glyph-Deck: the keyboard at the end of the cable.
//
// It receives on the three paths as a real keyboard does (the XT clock line decoded by its timing,
// whole bytes through the AT's 8042 answered with ACK, whole bytes through the class-3 byte interface),
// undoes the AT and class-3 escape (E0 followed by a byte stands for that byte with bit 7 set), answers
// the AT keyboard's own commands, and hands every decoded byte to its firmware. It answers with scan
// codes at virtual times only. Its memory persists through the state file (device/state_file.h); its
// log says what arrived and what the firmware made of it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_log.h"
#include "device/faults.h"
#include "device/firmware.h"
#include "device/hex.h"
#include "device/memory.h"
#include "device/transmitter.h"
#include "device/xt_receiver.h"
#include "pc/cable.h"

namespace glyph::device {

// Timing of the AT keyboard's answers (reference/pc-hardware.md): the keyboard answers a byte well
// within 20 ms; its ACK is a reaction of a fraction of a millisecond plus an 11-bit frame at 10-16.7 kHz.
constexpr Nanoseconds kAtAckDelay = 1 * kMillisecond;

class GlyphDeck final : public cable::Keyboard {
public:
    explicit GlyphDeck(Memory memory);
    GlyphDeck(GlyphDeck const&) = delete;
    GlyphDeck& operator=(GlyphDeck const&) = delete;

    // The keyboard's memory. Reading it ends any packet still open at the end of the input (a bitmap
    // that could still grow from 12 to 20 bytes is stored as a 12-byte one).
    Memory const& memory();
    Memory const& memory() const { return memory_; }
    Faults& faults() { return faults_; }
    DeviceLog const& log() const { return log_; }
    DeviceLog& log() { return log_; }

    // For tests: the firmware's short way for a plain body byte on or off (Firmware::short_body_path).
    void short_body_path(bool on) { firmware_.short_body_path(on); }

    // Moves each time a command has been carried out (the memory may have changed; see Firmware).
    std::uint64_t completed_commands() const { return firmware_.completed_commands(); }

    // Types the string stored for (level, key) starting at `t`, as if the key were pressed.
    bool press_programmed_key(Time t, std::uint8_t level, std::uint8_t key);
    // Presses and releases `key` itself (what it sends when nothing is stored for it).
    void press_physical_key(Time t, std::uint8_t key);

    // Time has reached `now` (finishes an XT frame whose last cells are 1s, which end without an edge).
    // (Declared in the cable interface too.)
    void advance(Time now) override;
    Time idle_through() const override { return xt_.idle_through(); }
    // The XT receiver's frame opens only with clock edges; a byte taken or given only ends one.
    bool byte_calls_keep_idle() const override { return true; }

    // ---- cable::Keyboard -----------------------------------------------------------------------
    void clock_line(Time t, cable::ClockLevel level) override;
    void clock_edges(std::span<cable::ClockEdge const> edges) override;
    void receive_byte(Time t, cable::Path path, std::uint8_t byte) override;
    std::optional<Time> next_output_time() override { return out_.next_time(); }
    std::uint8_t take_output(Time now) override;

private:
    // A decoded byte to the log and the firmware (inlined: every byte the keyboard takes comes here).
    [[gnu::always_inline]] void deliver(Time t, cable::Path path, std::uint8_t byte) {
        log_.add(t, path, LogKind::Byte, hex_pair(byte));
        firmware_.receive(t, path, byte);
    }
    // A byte while the keyboard resets, or on the AT path while a fault is armed or an AT command waits
    // for its parameter: it takes the byte.
    [[gnu::noinline]] void receive_first(Time t, cable::Path path, std::uint8_t byte);
    void at_command(Time t, std::uint8_t byte);
    void take_xt_results();
    bool consume_fault(int& counter);

    Memory memory_;
    Faults faults_;
    DeviceLog log_;
    Transmitter out_;
    Firmware firmware_;
    XtReceiver xt_;
    std::vector<XtReceiver::Result> xt_results_;

    bool escape_pending_ = false;        // AT and class 3: an E0 came, the next byte gets bit 7
    std::uint8_t at_parameter_for_ = 0;  // AT: ED or F3 waits for its parameter byte
};

}  // namespace glyph::device
