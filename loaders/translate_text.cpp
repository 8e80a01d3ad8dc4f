// translate_text: a text in code page 437 to the key bytes that make the keyboard type it.
//
// Left to right, each character becomes: the space bar for a blank; for a caret with three digits, the
// key byte the digits name (a key escape); for a character in the layout's table, its key, framed by
// left Shift press and release when the entry asks for Shift; for anything else, Alt held while its
// decimal code is typed on the numeric keypad, which the PC's BIOS turns into that character whatever
// the layout.
#include "loaders/layouts.h"

namespace glyph::loaders {

namespace {

// Characters whose keys differ between the PC's national drivers in ways a table cannot say (AltGr
// combinations, dead keys), and everything beyond ASCII: always typed with Alt. (A caret that starts a
// key escape never gets here.)
constexpr bool always_alt(std::uint8_t c) {
    switch (c) {
        case '#': case '@': case '[': case '\\': case ']': case '^': case '{': case '|': case '}': case '~':
            return true;
        default:
            return c >= 0x80;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A key escape naming one of the keys 61 to 75 is followed by that key's release, so that these keys
// are pressed and let go in one step.
constexpr int kAutoReleaseFirst = 61;
constexpr int kAutoReleaseLast = 75;

void append_alt_code(std::vector<std::uint8_t>& out, std::uint8_t c) {
    out.push_back(keys::kLeftAlt);
    if (c >= 100) out.push_back(keypad_keys[c / 100]);
    if (c >= 10) out.push_back(keypad_keys[c / 10 % 10]);
    out.push_back(keypad_keys[c % 10]);
    out.push_back(keys::kLeftAlt | keys::kRelease);
}

}  // namespace

std::vector<std::uint8_t> translate_text(std::string_view text, int layout, Loader loader) {
    LayoutTable const& table = layout_table(loader, layout);
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * kMaxBytesPerCharacter);
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<std::uint8_t>(text[i]);
        if (c == ' ') {
            out.push_back(keys::kSpace);
            continue;
        }
        if (c == '^' && i + 3 < text.size() && is_digit(text[i + 1]) && is_digit(text[i + 2]) &&
            is_digit(text[i + 3])) {
            int v = 100 * (text[i + 1] - '0') + 10 * (text[i + 2] - '0') + (text[i + 3] - '0');
            // Key 0 is no key; ^000 and the values whose low byte is 0 (256, 512, 768) stand for 0x80, so
            // the sequence never holds a zero byte.
            auto key_byte = static_cast<std::uint8_t>(v & 0xFF);
            if (key_byte == 0) key_byte = keys::kRelease;
            out.push_back(key_byte);
            if (v >= kAutoReleaseFirst && v <= kAutoReleaseLast) {
                out.push_back(static_cast<std::uint8_t>(v + keys::kRelease));
            }
            i += 3;
            continue;
        }
        // A caret that does not start a complete escape (no digit, fewer than three digits, or the text
        // ends first) is an ordinary caret; the characters after it are typed as they stand.
        if (c == 0) continue;  // a zero byte cannot be typed; it is dropped
        if (always_alt(c)) {
            append_alt_code(out, c);
            continue;
        }
        std::uint16_t const entry = table[c];
        if (entry == 0) {
            append_alt_code(out, c);
        } else if (entry & kShiftBit) {
            out.push_back(keys::kLeftShift);
            out.push_back(static_cast<std::uint8_t>(entry & 0x7F));
            out.push_back(keys::kLeftShift | keys::kRelease);
        } else {
            out.push_back(static_cast<std::uint8_t>(entry));
        }
    }
    return out;
}

}  // namespace glyph::loaders
