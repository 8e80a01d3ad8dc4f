// The keyboard's commands as the programs send them, each written once: small constexpr builders over
// the command bytes of link/commands.h (namespace command), and the Command they return, which
// send_sequence (link/link.h) takes as it stands.
//
// A Command holds at most 254 bytes, the most one send_sequence call carries; bytes appended beyond
// that are dropped, as send_sequence would clamp them. Two commands added with + go out as one
// sequence (the editor sends the layout prefix and the selection in one call).
#pragma once

#include <algorithm>
#include <concepts>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/commands.h"

namespace glyph::link {

class Command {
public:
    static constexpr std::size_t kCapacity = 254;

    constexpr Command() = default;
    constexpr Command(std::initializer_list<std::uint8_t> bytes) { append(std::span(bytes.begin(), bytes.size())); }

    constexpr Command& append(std::uint8_t b) {
        if (size_ < kCapacity) bytes_[size_++] = b;
        return *this;
    }
    constexpr Command& append(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) append(b);
        return *this;
    }

    constexpr std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
    constexpr std::size_t size() const { return size_; }

    friend constexpr Command operator+(Command a, Command const& b) { return a.append(b.bytes()); }
    friend constexpr bool operator==(Command const& a, Command const& b) {
        return std::ranges::equal(a.bytes(), b.bytes());
    }

private:
    std::array<std::uint8_t, kCapacity> bytes_{};
    std::size_t size_ = 0;
};

// The builders: command::select_key(k) and the like.
namespace command {

// The low eight bits of a number, as the command bytes carry keys, levels, planes and counts.
template <std::integral T>
constexpr std::uint8_t low_byte(T value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// ---- control commands: 1B 43 ... -----------------------------------------------------------------

// 1B 43 c.
constexpr Command control(Control c) { return {kEsc, byte(Letter::Control), byte(c)}; }
// 1B 43 c p.
constexpr Command control(Control c, std::uint8_t p) { return control(c).append(p); }
// 1B 43 46 f.
constexpr Command function(Function f) { return control(Control::Function, byte(f)); }
// 1B 43 bank r v, bank one of 88, 89, 8A, 8B.
constexpr Command register_write(Control bank, std::uint8_t r, std::uint8_t v) { return control(bank, r).append(v); }
// 1B 43 89 r v.
constexpr Command register_write(Register r, std::uint8_t v) { return register_write(Control::Register, byte(r), v); }

constexpr Command command_mode_on() { return control(Control::CommandModeOn); }    // 1B 43 01
constexpr Command command_mode_off() { return control(Control::CommandModeOff); }  // 1B 43 02
constexpr Command reset() { return control(Control::Reset); }                      // 1B 43 03
constexpr Command board_reset() { return control(Control::ResetBoard); }           // 1B 43 0B
constexpr Command display_on() { return control(Control::DisplayOn); }             // 1B 43 17
constexpr Command display_off() { return control(Control::DisplayOff); }           // 1B 43 18
constexpr Command identification_query() { return function(Function::Identify); }  // 1B 43 46 7D
constexpr Command version_query() { return function(Function::Version); }          // 1B 43 46 05
constexpr Command refresh() { return function(Function::Refresh); }                // 1B 43 46 09
constexpr Command closing() { return function(Function::Closing); }                // 1B 43 46 7C
// 1B 43 46 AC: the closing command after a character set on board type 4.
constexpr Command closing_after_charset() { return function(Function::ClosingCharset); }
// 1B 43 46 6D: announces the layout selection, which must follow it at once.
constexpr Command layout_prefix() { return function(Function::LayoutPrefix); }
// 1B 43 50 letter ('L' us .. 'S'). The editor sends layout_prefix() + layout_selection(x) as one sequence.
constexpr Command layout_selection(std::uint8_t letter) { return control(Control::Layout, letter); }
constexpr Command press_key(std::uint8_t key) { return control(Control::PressKey, key); }      // 1B 43 41 k
constexpr Command select_key(std::uint8_t key) { return control(Control::SelectKey, key); }    // 1B 43 43 k
constexpr Command key_display(std::uint8_t key) { return control(Control::KeyDisplay, key); }  // 1B 43 53 k
// 1B 43 44 p: press key p once every earlier byte is processed.
constexpr Command acknowledgement_request(std::uint8_t key) { return control(Control::Acknowledge, key); }
// 1B 43 44 p p2.
constexpr Command acknowledgement_request(std::uint8_t key, std::uint8_t second) {
    return acknowledgement_request(key).append(second);
}
// 1B 43 9C F0 F1: types the string of the key and level in registers F0 and F1.
constexpr Command type_string() {
    return control(Control::TypeString, byte(Register::TypeKey)).append(byte(Register::TypeLevel));
}

// ---- data commands -------------------------------------------------------------------------------

// 1B 53 level key n + the n key bytes.
constexpr Command string_packet(std::uint8_t level, std::uint8_t key, std::span<const std::uint8_t> key_bytes) {
    return Command{kEsc, byte(Letter::String), level, key, low_byte(key_bytes.size())}.append(key_bytes);
}
// 1B 49 key-or-code level-or-plane + the 12 or 20 bitmap bytes.
constexpr Command bitmap_packet(std::uint8_t key, std::uint8_t plane, std::span<const std::uint8_t> bitmap) {
    return Command{kEsc, byte(Letter::Bitmap), key, plane}.append(bitmap);
}
// 1B 4B key n + the n bytes.
constexpr Command key_program(std::uint8_t key, std::span<const std::uint8_t> program) {
    return Command{kEsc, byte(Letter::KeyProgram), key, low_byte(program.size())}.append(program);
}
// 1B 42 b a c d.
constexpr Command key_assignment(std::uint8_t b, std::uint8_t a, std::uint8_t c, std::uint8_t d) {
    return {kEsc, byte(Letter::KeyAssignment), b, a, c, d};
}

}  // namespace command
}  // namespace glyph::link
