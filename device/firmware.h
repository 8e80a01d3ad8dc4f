// The Glyph-Deck's firmware: parses the command bytes the receivers decoded and carries them out.
//
// Every command starts with ESC and a letter (device/command_set.h names them). The parser takes one byte at
// a time, whatever path it came on; a byte it cannot place is logged and skipped, and it finds its way
// back at the next ESC. Data commands (strings, bitmaps, key programs, key assignments) are stored only
// in command mode; control commands work at any time. Answers are key presses: the firmware queues the
// scan codes of the keys it presses on the transmitter, at the virtual time its processing reaches
// them. The processing itself takes time per byte and per stored item, so an acknowledgement request
// is answered only once every byte before it is processed. device/README.md is its data sheet.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "device/device_log.h"
#include "device/faults.h"
#include "device/key_table.h"
#include "device/memory.h"
#include "device/transmitter.h"
#include "pc/cable.h"
#include "pc/time.h"

namespace glyph::device {

// The key edges a string of key bytes makes, in order, as the keyboard types it: a byte 01..7F presses
// that key, key + 80 releases it. Shift, Ctrl and Alt go down at their press and up at their release
// (a press of one held already, or a release of one not held, does nothing), and whatever the string
// leaves down goes up at its end, the last pressed first; any other key goes down and up at its press,
// and its release byte does nothing. Key 0 is no key. `edge(key, pressed)` gets each edge.
template <typename Edge>
void for_each_key_edge(std::span<const std::uint8_t> bytes, Edge&& edge) {
    std::uint8_t held[8];  // Shift, Ctrl and Alt, left and right: six keys at most
    std::size_t held_count = 0;
    for (auto b : bytes) {
        std::uint8_t key = b & 0x7F;
        if (key == 0) continue;
        bool release = (b & 0x80) != 0;
        if (is_modifier(key)) {
            auto end = held + held_count;
            auto it = std::find(held, end, key);
            if (release && it != end) {
                edge(key, false);
                std::copy(it + 1, end, it);
                --held_count;
            } else if (!release && it == end) {
                edge(key, true);
                held[held_count++] = key;
            }
        } else if (!release) {
            edge(key, true);
            edge(key, false);
        }
    }
    while (held_count > 0) edge(held[--held_count], false);
}

// Timing of the firmware, all virtual.
namespace timing {
// Taking one byte off the receiver and parsing it (an 8-bit controller's few dozen instructions).
constexpr Nanoseconds kBytePerByte = 50 * kMicrosecond;
// Writing a string, bitmap, key program or assignment into the keyboard's memory.
constexpr Nanoseconds kStore = 1 * kMillisecond;
// From a processed query to the first key of its answer.
constexpr Nanoseconds kAnswerDelay = 2 * kMillisecond;
// Typing: a tapped key is held this long, and this much time passes before the next key goes down.
// Real keyboards send scan codes no closer than about 0.77 ms (reference/pc-hardware.md, a measured
// Model M); 2 ms keeps a typed string slower than the fastest a PC's BIOS takes keys and still types
// a 126-byte string in well under a second.
constexpr Nanoseconds kKeyDown = 2 * kMillisecond;
constexpr Nanoseconds kKeyGap = 2 * kMillisecond;
// An E0 prefix and its code follow each other at the interface's byte rate.
constexpr Nanoseconds kPrefixGap = 1 * kMillisecond;
// A reset keeps the keyboard busy for its self-test: about 100 ms, as an AT keyboard's self-test
// (reference/pc-hardware.md, command FF); it takes no bytes meanwhile.
constexpr Nanoseconds kReset = 100 * kMillisecond;
}  // namespace timing

// The key that ends a string typed back by 1B 43 9C: Enter. The reader drops the last keystroke of
// each answer, so the keyboard always sends one after the string.
constexpr std::uint8_t kEndOfStringKey = 28;

class Firmware {
public:
    Firmware(Memory& memory, Faults const& faults, DeviceLog& log, Transmitter& out);

    // One byte as the receiver decoded it, fully arrived at `t`. Bytes during a reset are lost.
    [[gnu::always_inline]] void receive(Time t, cable::Path path, std::uint8_t byte) {
        now_ = t;
        path_ = path;
        // A byte inside a command's body that neither ends it nor decides anything (the bulk of a
        // string or a bitmap) is only kept: what take_body_byte would do with it.
        if (state_ == State::Body && command_.size() + 1 < plain_until_ && !resetting(t)) {
            start_processing(t);
            command_.push_back(byte);
            return;
        }
        parse(t, byte);
    }

    // A reset (the command, or the AT keyboard's FF): busy until t + duration, then as after power-on.
    void reset(Time t, Nanoseconds duration);
    bool resetting(Time t) const { return t < reset_until_; }

    // The end of the input: a bitmap that may still have grown to 20 bytes is stored as it is.
    void flush();

    // Types the string stored for `slot`, starting at `t` (deckemu type, and 1B 43 9C). Returns false
    // when nothing is stored there. `end_mark` adds the end-of-string key.
    bool type_string(Time t, Slot slot, bool end_mark);

    // Presses and releases keys as a user would: key bytes as strings hold them.
    void type_key_bytes(Time t, std::span<const std::uint8_t> bytes);

    // Whether a plain body byte takes the short way (receive above); off, every byte goes through the
    // parser's general way, for tests that compare the two. On from the start.
    void short_body_path(bool on) {
        short_body_path_ = on;
        plain_until_ = 0;
    }

    // How many commands (and resets) have been carried out: it moves whenever the memory may have
    // changed, and only once the command is complete, so a saver knows when the memory is worth writing.
    std::uint64_t completed_commands() const { return completed_; }

private:
    enum class State : std::uint8_t { Idle, Letter, Body, BitmapMaybe, BitmapEscape, AckTail };

    Time start_processing(Time t) {
        busy_until_ = std::max(busy_until_, t) + timing::kBytePerByte;
        return busy_until_;
    }
    void parse(Time t, std::uint8_t byte);
    void append_plainly_until(std::size_t size) { plain_until_ = short_body_path_ ? size : 0; }
    void start_command(std::uint8_t letter);
    void take_body_byte(std::uint8_t byte);
    void execute();
    void execute_control();
    void execute_function(std::uint8_t function);
    void store_bitmap(std::size_t data_bytes);
    void skip(std::uint8_t byte);
    void end_skipping();
    bool data_allowed(char const* what);
    void tap(Time t, std::uint8_t key);
    void key_edge(Time t, std::uint8_t key, bool make);
    void log(LogKind kind, std::string_view text);
    // text_, emptied and started with `start`: a command's log text is made there, in room kept from
    // one command to the next.
    std::string& new_text(std::string_view start);

    Memory& memory_;
    Faults const& faults_;
    DeviceLog& log_;
    Transmitter& out_;

    // The command so far, ESC and letter included, in room of its own: the longest command is a string
    // of 255 key bytes (1B 53 level key n + n), and the parser ends every command at its length.
    // Clearing keeps the bytes: a command that clears itself is still read once it has run.
    class CommandBytes {
    public:
        static constexpr std::size_t kCapacity = 5 + 255;
        std::size_t size() const { return size_; }
        std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
        std::uint8_t const* data() const { return bytes_.data(); }
        std::uint8_t const* begin() const { return bytes_.data(); }
        std::uint8_t const* end() const { return bytes_.data() + size_; }
        void push_back(std::uint8_t byte) {
            if (size_ < kCapacity) bytes_[size_++] = byte;
        }
        void assign(std::initializer_list<std::uint8_t> bytes) {
            size_ = 0;
            for (auto b : bytes) push_back(b);
        }
        void clear() { size_ = 0; }

    private:
        std::array<std::uint8_t, kCapacity> bytes_{};
        std::size_t size_ = 0;
    };

    State state_ = State::Idle;
    CommandBytes command_;
    // In State::Body: a byte after which the command still holds fewer bytes than this is only appended,
    // as take_body_byte, which sets it, would do no more with it (0: every byte goes through it).
    std::size_t plain_until_ = 0;
    bool short_body_path_ = true;
    std::vector<std::uint8_t> skipped_;
    std::size_t skipped_count_ = 0;
    bool layout_armed_ = false;
    bool after_acknowledge_ = false;

    std::string text_;

    std::uint64_t completed_ = 0;
    Time now_{};  // arrival time of the byte being parsed
    cable::Path path_ = cable::Path::At;
    Time busy_until_{};  // processing of every byte so far ends here
    Time reset_until_{};
    Time typing_until_{};  // the keys queued so far are sent by then
};

// The command bytes as text, "1B 43 46 7D".
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace glyph::device
