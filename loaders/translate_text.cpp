// translate_text: a text in code page 437 to the key bytes that make the keyboard type it.
//
// Left to right, each character becomes: the space bar for a blank; for a caret with three digits, the
// key byte the digits name (a key escape); for a character in the layout's table, its key, framed by
// left Shift press and release when the entry asks for Shift; for anything else, Alt held while its
// decimal code is typed on the numeric keypad, which the PC's BIOS turns into that character whatever
// the layout.
//
// Everything but the key escapes depends on the character alone, so the key bytes of every character
// under every loader's layout are worked out once, on the first translation, into one table; a
// translation then copies each character's bytes from it.
#include <cstring>

#include "loaders/layouts.h"

namespace glyph::loaders {

namespace {

// Characters whose keys differ between the PC's national drivers in ways a table cannot say (AltGr
// combinations, dead keys), and everything beyond ASCII: always typed with Alt. (A caret that starts a
// key escape never gets here.)
constexpr bool always_alt(std::uint8_t c) {
    switch (c) {
        case '#':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '{':
        case '|':
        case '}':
        case '~': return true;
        default: return c >= 0x80;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A key escape naming one of the keys 61 to 75 is followed by that key's release, so that these keys
// are pressed and let go in one step.
constexpr int kAutoReleaseFirst = 61;
constexpr int kAutoReleaseLast = 75;

// The key bytes of one character.
struct Keystrokes {
    std::uint8_t size = 0;
    std::array<std::uint8_t, kMaxBytesPerCharacter> bytes{};

    void add(std::uint8_t b) { bytes[size++] = b; }
};

Keystrokes alt_code(std::uint8_t c) {
    Keystrokes k;
    k.add(keys::kLeftAlt);
    if (c >= 100) k.add(keypad_keys[c / 100]);
    if (c >= 10) k.add(keypad_keys[c / 10 % 10]);
    k.add(keypad_keys[c % 10]);
    k.add(keys::kLeftAlt | keys::kRelease);
    return k;
}

Keystrokes keystrokes_of(std::uint8_t c, LayoutTable const& table) {
    Keystrokes k;
    if (c == ' ') {
        k.add(keys::kSpace);
    } else if (c == 0) {
        // a zero byte cannot be typed; it is dropped
    } else if (always_alt(c) || table[c] == 0) {
        k = alt_code(c);
    } else if (table[c] & kShiftBit) {
        k.add(keys::kLeftShift);
        k.add(static_cast<std::uint8_t>(table[c] & 0x7F));
        k.add(keys::kLeftShift | keys::kRelease);
    } else {
        k.add(static_cast<std::uint8_t>(table[c]));
    }
    return k;
}

constexpr int kCharacters = 256;
// Layout numbers outside 1..8 translate with table 1, as layout_table gives it: one row for them.
constexpr int kRows = kLayoutCount + 1;

struct Translations {
    // [loader][layout 0..8][character]; row 0 is for layout numbers outside 1..8.
    std::array<std::array<std::array<Keystrokes, kCharacters>, kRows>, 2> rows;

    Translations() {
        for (Loader loader : {Loader::Deckload, Loader::Deckmime}) {
            for (int layout = 0; layout < kRows; ++layout) {
                LayoutTable const& table = layout_table(loader, layout);
                auto& row = rows[static_cast<std::size_t>(loader)][static_cast<std::size_t>(layout)];
                for (int c = 0; c < kCharacters; ++c)
                    row[static_cast<std::size_t>(c)] = keystrokes_of(static_cast<std::uint8_t>(c), table);
            }
        }
    }
};

std::array<Keystrokes, kCharacters> const& translations(Loader loader, int layout) {
    static Translations const all;
    auto const row = layout >= 1 && layout <= kLayoutCount ? static_cast<std::size_t>(layout) : 0;
    return all.rows[loader == Loader::Deckmime ? 1 : 0][row];
}

}  // namespace

void translate_text(std::string_view text, int layout, Loader loader, std::vector<std::uint8_t>& out) {
    std::array<Keystrokes, kCharacters> const& row = translations(loader, layout);
    // Room for the most a text can become; every character's bytes are copied whole (all five, of which
    // the next character overwrites what is not its own). Before character i at most 5 * i bytes are
    // written (a key escape makes at most 2 of 4 characters), so the copy stays inside.
    out.resize(text.size() * kMaxBytesPerCharacter);
    std::uint8_t* const begin = out.data();
    std::uint8_t* p = begin;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<std::uint8_t>(text[i]);
        if (c == '^' && i + 3 < text.size() && is_digit(text[i + 1]) && is_digit(text[i + 2]) &&
            is_digit(text[i + 3])) {
            int v = 100 * (text[i + 1] - '0') + 10 * (text[i + 2] - '0') + (text[i + 3] - '0');
            // Key 0 is no key; ^000 and the values whose low byte is 0 (256, 512, 768) stand for 0x80, so
            // the sequence never holds a zero byte.
            auto key_byte = static_cast<std::uint8_t>(v & 0xFF);
            if (key_byte == 0) key_byte = keys::kRelease;
            *p++ = key_byte;
            if (v >= kAutoReleaseFirst && v <= kAutoReleaseLast) *p++ = static_cast<std::uint8_t>(v + keys::kRelease);
            i += 3;
            continue;
        }
        // A caret that does not start a complete escape (no digit, fewer than three digits, or the text
        // ends first) is an ordinary caret; the characters after it are typed as they stand.
        Keystrokes const& k = row[c];
        std::memcpy(p, k.bytes.data(), kMaxBytesPerCharacter);
        p += k.size;
    }
    out.resize(static_cast<std::size_t>(p - begin));
}

std::vector<std::uint8_t> translate_text(std::string_view text, int layout, Loader loader) {
    std::vector<std::uint8_t> out;
    translate_text(text, layout, loader, out);
    return out;
}

}  // namespace glyph::loaders
