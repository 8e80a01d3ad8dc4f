// Bytes as the tests print them: two upper-case hexadecimal digits a byte, blank-separated ("1B 43 01"),
// so that a trace line or a received sequence reads the way the command tables write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyph::testkit {

inline std::string hex(std::vector<std::uint8_t> const& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text.push_back(' ');
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

// One line a send (a trace of send_sequence calls), from line `from` on.
inline std::vector<std::string> hex_lines(std::vector<std::vector<std::uint8_t>> const& trace, std::size_t from = 0) {
    std::vector<std::string> lines;
    for (std::size_t i = from; i < trace.size(); ++i) lines.push_back(hex(trace[i]));
    return lines;
}

}  // namespace glyph::testkit
