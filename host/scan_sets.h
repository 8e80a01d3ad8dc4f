// Scan code sets 1 and 2: one table for both directions.
//
// A PS/2 keyboard sends set 2 (a key's make code; F0 and the make code for its release; E0 before the
// keys the AT's keyboard did not have). A PC's 8042 that translates hands the PC set 1 instead (one byte
// a key, bit 7 set for its release). The bridge (cable_bridge.h) translates set 2 itself where the
// host's 8042 does not (Set2Translator); the real-kernel tests' relay (kernel/serio_rig.cpp) goes the
// other way, and makes a keyboard that speaks set 1 send what a real one sends on an untranslated
// port (Set1ToSet2). Both use kSet2ToSet1.
//
// Header only, and nothing but the standard library, so that the guest's small tools can use it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace glyph::host {

// Set 2's prefix of a key's release.
inline constexpr std::uint8_t kSet2Release = 0xF0;

// The 8042's translation of set 2 to set 1 (IBM PC AT Technical Reference, keyboard controller; the
// same table is listed in A. Brouwer, "Keyboard scancodes", section 10). Bytes 0x80 and up pass as they
// are, but for 83 (F7) and 84 (Alt+SysRq): set2_to_set1.
// clang-format off
inline constexpr std::array<std::uint8_t, 0x80> kSet2ToSet1{
    0xFF, 0x43, 0x41, 0x3F, 0x3D, 0x3B, 0x3C, 0x58, 0x64, 0x44, 0x42, 0x40, 0x3E, 0x0F, 0x29, 0x59,
    0x65, 0x38, 0x2A, 0x70, 0x1D, 0x10, 0x02, 0x5A, 0x66, 0x71, 0x2C, 0x1F, 0x1E, 0x11, 0x03, 0x5B,
    0x67, 0x2E, 0x2D, 0x20, 0x12, 0x05, 0x04, 0x5C, 0x68, 0x39, 0x2F, 0x21, 0x14, 0x13, 0x06, 0x5D,
    0x69, 0x31, 0x30, 0x23, 0x22, 0x15, 0x07, 0x5E, 0x6A, 0x72, 0x32, 0x24, 0x16, 0x08, 0x09, 0x5F,
    0x6B, 0x33, 0x25, 0x17, 0x18, 0x0B, 0x0A, 0x60, 0x6C, 0x34, 0x35, 0x26, 0x27, 0x19, 0x0C, 0x61,
    0x6D, 0x73, 0x28, 0x74, 0x1A, 0x0D, 0x62, 0x6E, 0x3A, 0x36, 0x1C, 0x1B, 0x75, 0x2B, 0x63, 0x76,
    0x55, 0x56, 0x77, 0x78, 0x79, 0x7A, 0x0E, 0x7B, 0x7C, 0x4F, 0x7D, 0x4B, 0x47, 0x7E, 0x7F, 0x6F,
    0x52, 0x53, 0x50, 0x4C, 0x4D, 0x48, 0x01, 0x45, 0x57, 0x4E, 0x51, 0x4A, 0x37, 0x49, 0x46, 0x54,
};
// clang-format on

// Set 2's codes above the table that name keys: F7 and Alt+SysRq.
inline constexpr std::uint8_t kSet2F7 = 0x83;
inline constexpr std::uint8_t kSet2SysRq = 0x84;

// One byte as the 8042 translates it (F0, the release prefix, is the caller's: it sets bit 7 of the
// byte after it).
constexpr std::uint8_t set2_to_set1(std::uint8_t byte) {
    if (byte < 0x80) return kSet2ToSet1[byte];
    if (byte == kSet2F7) return kSet2ToSet1[0x02];     // 41, as 02 (no key) would give
    if (byte == kSet2SysRq) return kSet2ToSet1[0x7F];  // 54, as 7F (no key) would give
    return byte;
}

// The set 2 code of the key whose set 1 code (below 0x80) is `code`: the inverse of the table. The table
// gives each set 1 code below 0x80 but 00 once; 41 and 54 also come from F7 and Alt+SysRq, which are
// keys where 02 and 7F are none, so those two go back to 83 and 84. 00 (no key) stays 00.
constexpr std::uint8_t set1_to_set2(std::uint8_t code) {
    if (code == kSet2ToSet1[0x02]) return kSet2F7;
    if (code == kSet2ToSet1[0x7F]) return kSet2SysRq;
    for (std::size_t i = 0; i < kSet2ToSet1.size(); ++i)
        if (kSet2ToSet1[i] == code) return static_cast<std::uint8_t>(i);
    return 0x00;
}

// The 8042's translation of a stream of set 2 bytes: nothing for F0, which sets bit 7 of the next byte.
class Set2Translator {
public:
    std::optional<std::uint8_t> take(std::uint8_t byte) {
        if (byte == kSet2Release) {
            release_ = true;
            return std::nullopt;
        }
        std::uint8_t out = set2_to_set1(byte);
        if (release_) out |= 0x80;
        release_ = false;
        return out;
    }

private:
    bool release_ = false;
};

// A keyboard's set 1 scan code bytes as the set 2 bytes it sends without translation: a make code as
// its set 2 code, a release (bit 7) as F0 and that code, the prefixes E0 and E1 as they are. Scan codes
// only: the keyboard's answers (FA, FE, EE, AA after a reset, the identify bytes) are not scan codes and
// pass as they are; telling them apart is the caller's.
struct Set2Bytes {
    std::array<std::uint8_t, 2> bytes{};
    std::size_t size = 0;
    std::uint8_t const* begin() const { return bytes.data(); }
    std::uint8_t const* end() const { return bytes.data() + size; }
};
constexpr Set2Bytes set1_scan_code_to_set2(std::uint8_t byte) {
    if (byte == 0xE0 || byte == 0xE1) return {{byte, 0}, 1};
    if (byte >= 0x80) return {{kSet2Release, set1_to_set2(static_cast<std::uint8_t>(byte & 0x7F))}, 2};
    return {{set1_to_set2(byte), 0}, 1};
}

// The keys the team's reference measured through a translating port: a (set 1 1E, set 2 1C), Shift
// (2A, 12), K (25, 42), keypad Enter (E0 1C, E0 5A), F7 (41, 83; the identify answer's last byte).
static_assert(set1_to_set2(0x1E) == 0x1C && set2_to_set1(0x1C) == 0x1E);
static_assert(set1_to_set2(0x2A) == 0x12 && set1_to_set2(0x25) == 0x42 && set1_to_set2(0x1C) == 0x5A);
static_assert(set1_to_set2(0x41) == 0x83 && set2_to_set1(0x83) == 0x41);

}  // namespace glyph::host
