// A byte as two upper-case hexadecimal digits, as "%02X" prints them: the keyboard's log, its commands'
// texts and the state file write every byte so, from one table and without a formatted print.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace glyph::device {

inline constexpr auto kHexPairs = [] {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int b = 0; b < 256; ++b) pairs[2 * b] = kDigits[b >> 4], pairs[2 * b + 1] = kDigits[b & 0x0F];
    return pairs;
}();

inline std::string_view hex_pair(std::uint8_t b) { return {kHexPairs.data() + 2 * b, 2}; }
inline std::string hex(std::uint8_t b) { return std::string(hex_pair(b)); }

}  // namespace glyph::device
