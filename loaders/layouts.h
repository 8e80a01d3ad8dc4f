// National layouts of the loaders: layout words, names and letters, the translation tables, and the
// translation of a text into the key numbers that make the keyboard type it.
//
// The keyboard stores a string as key presses and releases, and the PC's keyboard driver turns those
// back into characters under its national layout. To make the keyboard type a text, every character is
// translated into the key (with Shift if need be) that types it under the layout the user names; a
// character no single key types is typed with Alt and its decimal code on the numeric keypad. DECKLOAD
// and DECKMIME carry slightly different tables; the editor translates with DECKMIME's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace glyph::loaders {

// Which loader's tables and letters apply.
enum class Loader : std::uint8_t { Deckload, Deckmime };

// The keyboard's numbers of the keys the translation uses besides the table's.
namespace keys {
constexpr std::uint8_t kLeftShift = 0x2A;
constexpr std::uint8_t kLeftAlt = 0x39;
constexpr std::uint8_t kSpace = 0x3A;
constexpr std::uint8_t kRelease = 0x80;  // added to a key number: the release of that key
}  // namespace keys

// The numeric-keypad key that types each decimal digit, indexed by the digit.
// clang-format off
inline constexpr std::array<std::uint8_t, 10> keypad_keys{
    0x5C, 0x58, 0x59, 0x5A, 0x54, 0x55, 0x56, 0x50, 0x51, 0x52,
};
// clang-format on

constexpr int kLayoutCount = 8;            // layout numbers 1 (us) .. 8 (sg)
constexpr int kDefaultLayout = 4;          // gr, when no layout word is given
constexpr int kTableSize = 128;            // entries per table, indexed by character code 0..127
constexpr std::uint16_t kShiftBit = 0x80;  // in a table entry: Shift must be held

using LayoutTable = std::array<std::uint16_t, kTableSize>;

// The layout number of a word: "us" .. "sg", all lower case or all upper case; nothing otherwise.
// ("no" is not a layout word; the programs handle it themselves.)
std::optional<int> layout_number(std::string_view word);
// "us" .. "sg" for the layout numbers 1..8.
std::string_view layout_word(int layout);
// The name printed once the layout is set, e.g. "Deutsches Tastaturlayout".
std::string_view layout_name(int layout);
// The letter the layout selection 1B 43 50 carries: 0x4B + layout, with sf and sg swapped in DECKMIME.
std::uint8_t layout_letter(Loader loader, int layout);
// The table of a layout number 1..8.
LayoutTable const& layout_table(Loader loader, int layout);

// The most key bytes one character can become: Alt, three keypad digits, Alt release.
constexpr std::size_t kMaxBytesPerCharacter = 5;

// Translates a text (code page 437 bytes) for layout 1..8 into key bytes. The result never holds a
// zero byte. A layout number outside 1..8 translates with table 1.
std::vector<std::uint8_t> translate_text(std::string_view text, int layout, Loader loader);
// The same into `out` (emptied first), for a caller that translates text after text into one buffer.
void translate_text(std::string_view text, int layout, Loader loader, std::vector<std::uint8_t>& out);

}  // namespace glyph::loaders
