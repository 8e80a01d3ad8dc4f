// What scan codes type: the BIOS keyboard handler's shift states and Alt + keypad around the driver.
//
// Source for the Alt + keypad rule: reference/pc-hardware.md ("Alt + numeric keypad": keypad codes
// 47-53 without E0, value = value * 10 + digit in 8 bits, stored on Alt release when not 0).
#include "device/typing_preview.h"

#include <cstdio>

#include "device/firmware.h"
#include "device/hex.h"
#include "device/key_table.h"

namespace glyph::device {

namespace {

// The digit of a keypad make code 47..53 (-1: not a digit key).
// clang-format off
constexpr int kKeypadDigit[13] = {7, 8, 9, -1, 4, 5, 6, -1, 1, 2, 3, 0, -1};
// clang-format on

}  // namespace

std::vector<std::uint16_t> keystrokes_for(pc::Country country, std::span<const std::uint8_t> scan_codes) {
    pc::KeyboardDriver driver(country);
    pc::ShiftState state;
    bool left_shift = false, right_shift = false, extended = false, alt_typing = false;
    std::uint8_t alt_value = 0;
    std::vector<std::uint16_t> words;
    words.reserve(scan_codes.size() / 2);  // a make and a break code a keystroke, most often
    for (std::uint8_t byte : scan_codes) {
        if (byte == 0xE0) {
            extended = true;
            continue;
        }
        bool make = (byte & 0x80) == 0;
        std::uint8_t code = byte & 0x7F;
        bool ext = extended;
        extended = false;
        switch (code) {
            case 0x2A:
                left_shift = make;
                state.shift = left_shift || right_shift;
                continue;
            case 0x36:
                right_shift = make;
                state.shift = left_shift || right_shift;
                continue;
            case 0x1D: state.ctrl = make; continue;
            case 0x38:
                if (ext) {
                    state.alt_gr = make;
                } else {
                    state.alt = make;
                    if (make) {
                        alt_typing = true;
                        alt_value = 0;
                    } else if (alt_typing) {
                        if (alt_value != 0) words.push_back(alt_value);
                        alt_typing = false;
                    }
                }
                continue;
            case 0x3A:
                if (make) state.caps_lock = !state.caps_lock;
                continue;
            case 0x45:
                if (make && !ext) state.num_lock = !state.num_lock;
                continue;
            default: break;
        }
        if (!make) continue;
        if (state.alt && !ext && code >= 0x47 && code <= 0x53 && kKeypadDigit[code - 0x47] >= 0) {
            alt_value = static_cast<std::uint8_t>(alt_value * 10 + kKeypadDigit[code - 0x47]);
            continue;
        }
        alt_typing = false;
        for (auto w : driver.on_make(code, ext, state)) words.push_back(w);
    }
    return words;
}

void append_keystroke_text(std::string& text, std::uint16_t word) {
    auto c = static_cast<std::uint8_t>(word & 0xFF);
    if (c == 0 || c == 0xE0) {
        text += '<';
        text += hex_pair(static_cast<std::uint8_t>(word >> 8));
        text += '>';
    } else if (c < 0x20) {
        text += '^';
        text += static_cast<char>(c + 0x40);
    } else {
        text += static_cast<char>(c);
    }
}

std::string keystroke_text(std::vector<std::uint16_t> const& words) {
    std::string text;
    for (auto w : words) append_keystroke_text(text, w);
    return text;
}

std::vector<std::uint8_t> scan_codes_of(Memory const& memory, int level, int key) {
    // The codes the keyboard sends for the key's edges, without a keyboard: the firmware types a
    // string through the same for_each_key_edge, and sends each edge as key_table's code for it.
    auto k = static_cast<std::uint8_t>(key);
    std::uint8_t own[] = {k, static_cast<std::uint8_t>(k | 0x80)};
    std::span<const std::uint8_t> bytes = own;
    auto it = memory.strings.find(Slot{static_cast<std::uint8_t>(level), k});
    if (it != memory.strings.end()) bytes = it->second;
    std::vector<std::uint8_t> scans;
    scans.reserve(4 * bytes.size());  // at most a prefix and a code for each edge, two edges a byte
    auto const& codes = scan_code_table(memory.model);
    for_each_key_edge(bytes, [&](std::uint8_t edge_key, bool make) {
        ScanCode code = codes[edge_key];  // edge_key is 1..127
        if (!code.present()) return;
        if (code.extended) scans.push_back(kExtendedPrefix);
        scans.push_back(make ? code.make : static_cast<std::uint8_t>(code.make | 0x80));
    });
    return scans;
}

std::string typed_text(Memory const& memory, pc::Country country, int level, int key) {
    return keystroke_text(keystrokes_for(country, scan_codes_of(memory, level, key)));
}

}  // namespace glyph::device
