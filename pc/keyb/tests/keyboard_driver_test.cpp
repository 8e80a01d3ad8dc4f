// Tests of the national keyboard drivers: each layout against the X keyboard data it was taken from, the
// characters each layout can type and how, the dead keys, and the words of the keys all countries share.
#include "pc/keyb/keyboard_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

namespace glyph::pc {
namespace {

// Marks in the extracted X data (xkb_levels.inc): a level that types nothing, and the dead keys.
constexpr int NONE = -1;
constexpr int DEAD_CIRCUMFLEX = -2;
constexpr int DEAD_GRAVE = -3;
constexpr int DEAD_ACUTE = -4;
constexpr int DEAD_DIAERESIS = -5;
constexpr int DEAD_TILDE = -6;

struct XkbKey {
    Country country;
    std::uint8_t make_code;
    std::array<int, 4> levels;  // base, Shift, AltGr, Shift + AltGr
};

constexpr XkbKey xkb_keys[] = {
#include "xkb_levels.inc"
};

enum Level { Base, Shift, AltGr, ShiftAltGr };

ShiftState state_of(Level level) {
    return ShiftState{.shift = level == Shift || level == ShiftAltGr,
                      .alt_gr = level == AltGr || level == ShiftAltGr};
}

// What one key press types on a fresh driver, in the marks of the X data: the character, a dead key
// (found by what the space bar makes of it), or NONE.
int typed(Country country, std::uint8_t make_code, Level level) {
    KeyboardDriver driver(country);
    auto words = driver.on_make(make_code, false, state_of(level));
    if (driver.dead_key_pending()) {
        auto accent = driver.on_make(0x39, false, {});
        EXPECT_EQ(accent.size(), 1u);
        EXPECT_EQ(accent[0] >> 8, make_code) << "an accent is stored with its dead key's make code";
        switch (accent.at(0) & 0xFF) {
            case '^': return DEAD_CIRCUMFLEX;
            case '`': return DEAD_GRAVE;
            case '\'': return DEAD_ACUTE;
            case '"': return DEAD_DIAERESIS;
            case '~': return DEAD_TILDE;
        }
        ADD_FAILURE() << "unknown accent";
        return NONE;
    }
    // A word with character 0 (Alt, where right Alt is Alt) types no character.
    if (words.empty() || (words[0] & 0xFF) == 0) return NONE;
    EXPECT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0] >> 8, make_code) << "a character is stored with its key's make code";
    return words[0] & 0xFF;
}

// Where the DOS drivers differ from the X data on the first two levels.
struct Deviation {
    Country country;
    std::uint8_t make_code;
    Level level;
    int typed;
};
// clang-format off
constexpr Deviation deviations[] = {
    {Country::Us, 0x56, Base, '\\'}, {Country::Us, 0x56, Shift, '|'},  // the PC BIOS's 102nd key
    {Country::Fr, 0x29, Shift, NONE},                                   // the French ² key has no Shift
};

// The AltGr characters engraved on each country's keyboard: the ones its DOS driver types.
struct Engraved {
    Country country;
    std::uint8_t make_code;
    Level level;
};
constexpr Engraved engraved[] = {
    {Country::Uk, 0x29, AltGr},
    {Country::Fr, 0x03, AltGr}, {Country::Fr, 0x04, AltGr}, {Country::Fr, 0x05, AltGr}, {Country::Fr, 0x06, AltGr},
    {Country::Fr, 0x07, AltGr}, {Country::Fr, 0x08, AltGr}, {Country::Fr, 0x09, AltGr}, {Country::Fr, 0x0A, AltGr},
    {Country::Fr, 0x0B, AltGr}, {Country::Fr, 0x0C, AltGr}, {Country::Fr, 0x0D, AltGr},
    {Country::Gr, 0x03, AltGr}, {Country::Gr, 0x08, AltGr}, {Country::Gr, 0x09, AltGr}, {Country::Gr, 0x0A, AltGr},
    {Country::Gr, 0x0B, AltGr}, {Country::Gr, 0x0C, AltGr}, {Country::Gr, 0x10, AltGr}, {Country::Gr, 0x1B, AltGr},
    {Country::Gr, 0x32, AltGr}, {Country::Gr, 0x56, AltGr},
    {Country::It, 0x0C, AltGr}, {Country::It, 0x0D, AltGr}, {Country::It, 0x1A, AltGr}, {Country::It, 0x1B, AltGr},
    {Country::It, 0x27, AltGr}, {Country::It, 0x28, AltGr}, {Country::It, 0x1A, ShiftAltGr},
    {Country::It, 0x1B, ShiftAltGr},
    {Country::Sp, 0x29, AltGr}, {Country::Sp, 0x02, AltGr}, {Country::Sp, 0x03, AltGr}, {Country::Sp, 0x04, AltGr},
    {Country::Sp, 0x05, AltGr}, {Country::Sp, 0x07, AltGr}, {Country::Sp, 0x1A, AltGr}, {Country::Sp, 0x1B, AltGr},
    {Country::Sp, 0x28, AltGr}, {Country::Sp, 0x2B, AltGr},
    {Country::Sf, 0x02, AltGr}, {Country::Sf, 0x03, AltGr}, {Country::Sf, 0x04, AltGr}, {Country::Sf, 0x07, AltGr},
    {Country::Sf, 0x08, AltGr}, {Country::Sf, 0x09, AltGr}, {Country::Sf, 0x0C, AltGr}, {Country::Sf, 0x0D, AltGr},
    {Country::Sf, 0x1A, AltGr}, {Country::Sf, 0x1B, AltGr}, {Country::Sf, 0x28, AltGr}, {Country::Sf, 0x2B, AltGr},
    {Country::Sf, 0x56, AltGr},
    {Country::Sg, 0x02, AltGr}, {Country::Sg, 0x03, AltGr}, {Country::Sg, 0x04, AltGr}, {Country::Sg, 0x07, AltGr},
    {Country::Sg, 0x08, AltGr}, {Country::Sg, 0x09, AltGr}, {Country::Sg, 0x0C, AltGr}, {Country::Sg, 0x0D, AltGr},
    {Country::Sg, 0x1A, AltGr}, {Country::Sg, 0x1B, AltGr}, {Country::Sg, 0x28, AltGr}, {Country::Sg, 0x2B, AltGr},
    {Country::Sg, 0x56, AltGr},
};
// clang-format on

// What the layout should type at one level of one key, by the X data and the DOS driver's differences.
int expected(XkbKey const& key, Level level) {
    for (auto const& d : deviations)
        if (d.country == key.country && d.make_code == key.make_code && d.level == level) return d.typed;
    if (level == AltGr || level == ShiftAltGr) {
        bool is_engraved = std::any_of(std::begin(engraved), std::end(engraved), [&](Engraved const& e) {
            return e.country == key.country && e.make_code == key.make_code && e.level == level;
        });
        if (!is_engraved) return NONE;
    }
    return key.levels[level];
}

TEST(LayoutTest, EveryCharacterKeyTypesWhatTheXDataSays) {
    for (auto const& key : xkb_keys)
        for (Level level : {Base, Shift, AltGr, ShiftAltGr})
            EXPECT_EQ(typed(key.country, key.make_code, level), expected(key, level))
                << country_word(key.country) << " make " << std::hex << int(key.make_code) << " level " << level;
}

TEST(LayoutTest, EngravedAltGrCharactersExistInTheXData) {
    for (auto const& e : engraved) {
        auto key = std::find_if(std::begin(xkb_keys), std::end(xkb_keys), [&](XkbKey const& k) {
            return k.country == e.country && k.make_code == e.make_code;
        });
        ASSERT_NE(key, std::end(xkb_keys));
        EXPECT_NE(key->levels[e.level], NONE) << country_word(e.country) << " " << std::hex << int(e.make_code);
    }
}

using Chord = std::tuple<std::uint8_t, bool, bool, bool, bool, bool>;  // make, E0, Shift, AltGr, Ctrl, Num

Chord chord_key(KeyChord const& c) {
    return {c.make_code, c.extended, c.state.shift, c.state.alt_gr, c.state.ctrl, c.state.num_lock};
}

// Every printable character of code page 437 (the section sign at 15h included): which chords of the
// character keys type it must be exactly the chords the X data (with the drivers' differences) gives it;
// the chords beyond the character keys (space bar, keypad) must type it too.
TEST(LayoutTest, ChordsForFindEveryWayToTypeACharacter) {
    for (Country country : all_countries) {
        std::set<int> typable;
        for (int c = 0x15; c <= 0xFE; ++c) {
            if ((c > 0x15 && c < 0x20) || c == 0x7F) continue;
            std::set<Chord> want;
            for (auto const& key : xkb_keys) {
                if (key.country != country) continue;
                for (Level level : {Base, Shift, AltGr, ShiftAltGr})
                    if (expected(key, level) == c) {
                        auto s = state_of(level);
                        want.insert({key.make_code, false, s.shift, s.alt_gr, false, false});
                    }
            }
            std::set<Chord> got;
            for (auto const& chord : chords_for(country, static_cast<std::uint8_t>(c))) {
                KeyboardDriver driver(country);
                auto words = driver.on_make(chord.make_code, chord.extended, chord.state);
                ASSERT_EQ(words.size(), 1u);
                EXPECT_EQ(words[0] & 0xFF, c);
                bool character_key =
                    !chord.extended && chord.make_code != 0x39 && chord.make_code < 0x37 && !chord.state.ctrl;
                if (character_key || chord.make_code == 0x56) got.insert(chord_key(chord));
                typable.insert(c);
            }
            EXPECT_EQ(got, want) << country_word(country) << " character " << std::hex << c;
        }
        // Every layout types the space, the digits on the keypad, and all of printable ASCII but the
        // characters its keyboard lacks (the grave accent of the Italian keyboard is on AltGr).
        for (int c : {' ', '0', '9', '.', '+', '-', '*', '/'}) EXPECT_TRUE(typable.count(c)) << char(c);
    }
}

TEST(LayoutTest, ChordsForPutsTheSimplestChordFirst) {
    auto first = [](Country country, std::uint8_t c) { return chord_key(chords_for(country, c).at(0)); };
    EXPECT_EQ(first(Country::Us, 'a'), Chord(0x1E, false, false, false, false, false));
    EXPECT_EQ(first(Country::Us, 'A'), Chord(0x1E, false, true, false, false, false));
    EXPECT_EQ(first(Country::Gr, '@'), Chord(0x10, false, false, true, false, false));
    EXPECT_EQ(first(Country::Fr, '1'), Chord(0x02, false, true, false, false, false));
    EXPECT_EQ(first(Country::Us, '7'), Chord(0x08, false, false, false, false, false));
    EXPECT_EQ(first(Country::Us, 0x0D), Chord(0x1C, false, false, false, false, false));
    EXPECT_EQ(first(Country::Gr, 0x1A), Chord(0x15, false, false, false, true, false));  // Ctrl+Z
    EXPECT_TRUE(chords_for(Country::Us, 0).empty());
    EXPECT_TRUE(chords_for(Country::Gr, '^').empty()) << "only a dead key types it";
    EXPECT_TRUE(chords_for(Country::Us, 0x82).empty());
}

TEST(LayoutTest, LettersAndDigitsSitWhereEachCountryHasThem) {
    // The letter and digit keys as the loaders' translation tables list them.
    for (Country country : all_countries) {
        bool azerty = country == Country::Fr;
        bool qwertz = country == Country::Gr || country == Country::Sf || country == Country::Sg;
        auto make_of = [&](char c) { return chords_for(country, c).at(0).make_code; };
        EXPECT_EQ(make_of('a'), azerty ? 0x10 : 0x1E);
        EXPECT_EQ(make_of('q'), azerty ? 0x1E : 0x10);
        EXPECT_EQ(make_of('w'), azerty ? 0x2C : 0x11);
        EXPECT_EQ(make_of('m'), azerty ? 0x27 : 0x32);
        EXPECT_EQ(make_of('z'), azerty ? 0x11 : qwertz ? 0x15 : 0x2C);
        EXPECT_EQ(make_of('y'), qwertz ? 0x2C : 0x15);
        for (int d = 1; d <= 10; ++d) {
            auto chord = chords_for(country, static_cast<std::uint8_t>('0' + d % 10)).at(0);
            EXPECT_EQ(chord.make_code, 1 + d);
            EXPECT_EQ(chord.state.shift, azerty);
        }
    }
}

struct Press {
    std::uint8_t make_code;
    ShiftState state;
    bool extended = false;
};

std::vector<std::uint16_t> type(Country country, std::vector<Press> const& presses) {
    KeyboardDriver driver(country);
    std::vector<std::uint16_t> words;
    for (auto const& p : presses) {
        auto w = driver.on_make(p.make_code, p.extended, p.state);
        words.insert(words.end(), w.begin(), w.end());
    }
    return words;
}

constexpr ShiftState none{};
constexpr ShiftState shift{.shift = true};
constexpr ShiftState alt_gr{.alt_gr = true};

TEST(DeadKeyTest, AccentsComposeFallBackOrStandAlone) {
    struct Case {
        Country country;
        std::vector<Press> presses;
        std::vector<std::uint16_t> words;
    };
    // clang-format off
    std::vector<Case> cases{
        {Country::Gr, {{0x29, none}, {0x12, none}}, {0x1288}},                  // ^ e: ê
        {Country::Gr, {{0x29, none}, {0x39, none}}, {0x295E}},                  // ^ space: ^
        {Country::Gr, {{0x29, none}, {0x30, none}}, {0x295E, 0x3062}},          // ^ b: ^b
        {Country::Gr, {{0x0D, none}, {0x2A, shift}, {0x12, shift}}, {0x1290}},  // ´ Shift E: É
        {Country::Gr, {{0x0D, shift}, {0x1E, none}}, {0x1E85}},                 // ` a: à
        {Country::Gr, {{0x0D, none}, {0x0D, none}}, {0x0D27, 0x0D27}},          // ´ ´: ''
        {Country::Gr, {{0x29, none}, {0x1E, shift}}, {0x295E, 0x1E41}},         // ^ A: no Â in CP437
        {Country::Gr, {{0x29, none}, {0x1C, none}}, {0x295E, 0x1C0D}},          // ^ Enter
        {Country::Gr, {{0x29, none}, {0x3B, none}}, {0x295E, 0x3B00}},          // ^ F1
        {Country::Gr, {{0x29, none}, {0x48, none, true}}, {0x295E, 0x4800}},    // ^ grey Up
        {Country::Fr, {{0x1A, shift}, {0x17, none}}, {0x178B}},                 // ¨ i: ï
        {Country::Fr, {{0x1A, none}, {0x18, none}}, {0x1893}},                  // ^ o: ô
        {Country::Fr, {{0x1A, shift}, {0x39, none}}, {0x1A22}},                 // ¨ space: "
        {Country::Sp, {{0x28, none}, {0x1E, none}}, {0x1EA0}},                  // ´ a: á
        {Country::Sp, {{0x28, shift}, {0x16, none}}, {0x1681}},                 // ¨ u: ü
        {Country::Sp, {{0x1A, none}, {0x12, none}}, {0x128A}},                  // ` e: è
        {Country::Sp, {{0x1A, shift}, {0x17, none}}, {0x178C}},                 // ^ i: î
        {Country::Sg, {{0x0D, alt_gr}, {0x31, none}}, {0x31A4}},                // ~ n: ñ
        {Country::Sg, {{0x0D, alt_gr}, {0x31, shift}}, {0x31A5}},               // ~ N: Ñ
        {Country::Sg, {{0x1B, none}, {0x2C, none}}, {0x2C98}},                  // ¨ y: ÿ
        {Country::Sf, {{0x0C, alt_gr}, {0x12, none}}, {0x1282}},                // ´ e: é
        {Country::Sf, {{0x0D, shift}, {0x39, none}}, {0x0D60}},                 // ` space: `
    };
    // clang-format on
    for (auto const& c : cases) EXPECT_EQ(type(c.country, c.presses), c.words) << country_word(c.country);
}

TEST(DeadKeyTest, ResetForgetsThePendingAccent) {
    KeyboardDriver driver(Country::Gr);
    EXPECT_TRUE(driver.on_make(0x29, false, none).empty());
    EXPECT_TRUE(driver.dead_key_pending());
    driver.reset();
    EXPECT_EQ(driver.on_make(0x12, false, none), std::vector<std::uint16_t>{0x1265});
}

TEST(DeadKeyTest, CountriesWithoutDeadKeysNeverHoldOne) {
    for (Country country : {Country::Us, Country::Uk, Country::It})
        for (std::uint8_t make = 1; make < 0x59; ++make)
            for (Level level : {Base, Shift, AltGr, ShiftAltGr}) {
                KeyboardDriver driver(country);
                driver.on_make(make, false, state_of(level));
                EXPECT_FALSE(driver.dead_key_pending()) << country_word(country) << " " << int(make);
            }
}

TEST(CharacterOfTest, ShowsWhatAKeyTypesAndDeadKeysAsTheirAccent) {
    EXPECT_EQ(character_of(Country::Gr, 0x15, false, none), 'z');
    EXPECT_EQ(character_of(Country::Gr, 0x29, false, none), '^');
    EXPECT_EQ(character_of(Country::Gr, 0x0D, false, none), '\'');
    EXPECT_EQ(character_of(Country::Gr, 0x0C, false, none), 0xE1);  // ß
    EXPECT_EQ(character_of(Country::Us, 0x1E, false, ShiftState{.ctrl = true}), 0x01);
    EXPECT_EQ(character_of(Country::Us, 0x3B, false, none), std::nullopt);
    EXPECT_EQ(character_of(Country::Us, 0x2A, false, none), std::nullopt);
    EXPECT_EQ(character_of(Country::Gr, 0x53, false, ShiftState{.num_lock = true}), ',');
}

// The words of the keys every country shares, as the PC BIOS stores them.
TEST(SharedKeyTest, FunctionKeysInAllFourColumns) {
    constexpr ShiftState ctrl{.ctrl = true};
    constexpr ShiftState alt{.alt = true};
    for (Country country : all_countries) {
        KeyboardDriver d(country);
        for (int i = 0; i < 10; ++i) {
            auto make = static_cast<std::uint8_t>(0x3B + i);
            auto w = [&](ShiftState s) { return d.on_make(make, false, s).at(0); };
            EXPECT_EQ(w(none), 0x3B00 + (i << 8));
            EXPECT_EQ(w(shift), 0x5400 + (i << 8));
            EXPECT_EQ(w(ctrl), 0x5E00 + (i << 8));
            EXPECT_EQ(w(alt), 0x6800 + (i << 8));
            EXPECT_EQ(w(alt_gr), 0x6800 + (i << 8)) << "AltGr on a function key is Alt";
        }
        using Words = std::vector<std::uint16_t>;
        EXPECT_EQ(d.on_make(0x57, false, none), Words{0x8500});
        EXPECT_EQ(d.on_make(0x58, false, none), Words{0x8600});
        EXPECT_EQ(d.on_make(0x57, false, shift), Words{0x8700});
        EXPECT_EQ(d.on_make(0x58, false, ctrl), Words{0x8A00});
        EXPECT_EQ(d.on_make(0x58, false, alt), Words{0x8C00});
    }
}

TEST(SharedKeyTest, EditingKeysAsTheReferenceTableLists) {
    constexpr ShiftState ctrl{.ctrl = true};
    constexpr ShiftState alt{.alt = true};
    constexpr ShiftState num{.num_lock = true};
    constexpr ShiftState num_shift{.shift = true, .num_lock = true};
    struct Case {
        std::uint8_t make;
        bool extended;
        ShiftState state;
        std::uint16_t word;  // 0: nothing stored
    };
    // clang-format off
    const std::vector<Case> cases{
        // keypad, Num Lock off: cursor words; Shift or Num Lock: digits; both: cursor words again
        {0x47, false, none, 0x4700}, {0x48, false, none, 0x4800}, {0x49, false, none, 0x4900},
        {0x4B, false, none, 0x4B00}, {0x4D, false, none, 0x4D00}, {0x4F, false, none, 0x4F00},
        {0x50, false, none, 0x5000}, {0x51, false, none, 0x5100}, {0x52, false, none, 0x5200},
        {0x53, false, none, 0x5300}, {0x4C, false, none, 0},
        {0x47, false, shift, 0x4737}, {0x48, false, shift, 0x4838}, {0x49, false, shift, 0x4939},
        {0x4B, false, shift, 0x4B34}, {0x4D, false, shift, 0x4D36}, {0x4F, false, shift, 0x4F31},
        {0x50, false, shift, 0x5032}, {0x51, false, shift, 0x5133}, {0x52, false, shift, 0x5230},
        {0x53, false, shift, 0x532E}, {0x4C, false, num, 0x4C35}, {0x48, false, num, 0x4838},
        {0x48, false, num_shift, 0x4800},
        // Ctrl on the keypad and the grey keys
        {0x47, false, ctrl, 0x7700}, {0x48, false, ctrl, 0x8D00}, {0x49, false, ctrl, 0x8400},
        {0x4B, false, ctrl, 0x7300}, {0x4D, false, ctrl, 0x7400}, {0x4F, false, ctrl, 0x7500},
        {0x50, false, ctrl, 0x9100}, {0x51, false, ctrl, 0x7600}, {0x52, false, ctrl, 0x9200},
        {0x53, false, ctrl, 0x9300}, {0x48, true, ctrl, 0x8D00}, {0x53, true, ctrl, 0x9300},
        // grey keys: the same words, whatever Num Lock and Shift say; Alt has its own
        {0x47, true, num, 0x4700}, {0x48, true, num, 0x4800}, {0x49, true, shift, 0x4900},
        {0x4B, true, none, 0x4B00}, {0x4D, true, none, 0x4D00}, {0x4F, true, none, 0x4F00},
        {0x50, true, none, 0x5000}, {0x51, true, none, 0x5100}, {0x52, true, none, 0x5200},
        {0x53, true, none, 0x5300}, {0x48, true, alt, 0x9800}, {0x50, true, alt, 0xA000},
        // Alt + keypad digits is the BIOS's business: the keys store nothing
        {0x47, false, alt, 0}, {0x52, false, ShiftState{.alt = true, .num_lock = true}, 0},
        // keypad operators, Enter and /
        {0x37, false, none, 0x372A}, {0x4A, false, none, 0x4A2D}, {0x4E, false, none, 0x4E2B},
        {0x1C, true, none, 0x1C0D}, {0x1C, true, ctrl, 0x1C0A}, {0x35, true, none, 0x352F},
        {0x35, true, shift, 0x352F},
        // Tab, Enter, Esc, Backspace, Space
        {0x0F, false, none, 0x0F09}, {0x0F, false, shift, 0x0F00}, {0x0F, false, ctrl, 0x9400},
        {0x0F, false, alt, 0xA500}, {0x1C, false, none, 0x1C0D}, {0x1C, false, ctrl, 0x1C0A},
        {0x01, false, none, 0x011B}, {0x0E, false, none, 0x0E08}, {0x0E, false, ctrl, 0x0E7F},
        {0x39, false, none, 0x3920}, {0x39, false, shift, 0x3920}, {0x39, false, ctrl, 0x3920},
        {0x39, false, alt, 0x3920},
        // modifiers, locks and keys that type nothing
        {0x1D, false, none, 0}, {0x2A, false, none, 0}, {0x36, false, none, 0}, {0x38, false, none, 0},
        {0x3A, false, none, 0}, {0x45, false, none, 0}, {0x46, false, none, 0}, {0x1D, true, none, 0},
        {0x38, true, none, 0}, {0x2A, true, none, 0}, {0x37, true, none, 0}, {0x00, false, none, 0},
        {0x59, false, none, 0}, {0x7F, false, none, 0}, {0x9E, false, none, 0},
    };
    // clang-format on
    for (Country country : all_countries) {
        for (auto const& c : cases) {
            KeyboardDriver d(country);
            auto words = d.on_make(c.make, c.extended, c.state);
            std::uint16_t word = c.word;
            // The German keypad's decimal key types a comma.
            if (country == Country::Gr && c.make == 0x53 && !c.extended && c.word == 0x532E) word = 0x532C;
            if (word == 0) EXPECT_TRUE(words.empty()) << country_word(country) << " " << std::hex << int(c.make);
            else
                EXPECT_EQ(words, std::vector<std::uint16_t>{word})
                    << country_word(country) << " " << std::hex << int(c.make) << " E0 " << c.extended;
        }
    }
}

TEST(CtrlAltTest, ControlCodesFollowTheLettersOfTheLayout) {
    constexpr ShiftState ctrl{.ctrl = true};
    constexpr ShiftState alt{.alt = true};
    using Words = std::vector<std::uint16_t>;
    EXPECT_EQ(type(Country::Us, {{0x1E, none}, {0x1E, shift}, {0x1E, ctrl}, {0x1E, alt}}),
              (Words{0x1E61, 0x1E41, 0x1E01, 0x1E00}));
    EXPECT_EQ(type(Country::Gr, {{0x15, ctrl}, {0x2C, ctrl}}), (Words{0x151A, 0x2C19}));  // Ctrl+Z, Ctrl+Y
    EXPECT_EQ(type(Country::Fr, {{0x10, ctrl}, {0x1E, ctrl}, {0x27, ctrl}}), (Words{0x1001, 0x1E11, 0x270D}));
    EXPECT_EQ(type(Country::Fr, {{0x10, alt}}), (Words{0x1000}));
    // The PC's own Ctrl words for the keys that are not letters.
    EXPECT_EQ(type(Country::Us, {{0x03, ctrl}, {0x07, ctrl}, {0x0C, ctrl}, {0x1A, ctrl}, {0x1B, ctrl}, {0x2B, ctrl}}),
              (Words{0x0300, 0x071E, 0x0C1F, 0x1A1B, 0x1B1D, 0x2B1C}));
    EXPECT_TRUE(type(Country::Us, {{0x02, ctrl}, {0x33, ctrl}}).empty());
    // Alt + the number row and the punctuation keys.
    EXPECT_EQ(type(Country::Us, {{0x02, alt}, {0x0B, alt}, {0x0C, alt}, {0x0D, alt}, {0x1A, alt}, {0x35, alt}}),
              (Words{0x7800, 0x8100, 0x8200, 0x8300, 0x1A00, 0x3500}));
    // On the us layout right Alt is Alt; elsewhere it is AltGr, and a key without an AltGr character
    // types nothing.
    EXPECT_EQ(type(Country::Us, {{0x1E, alt_gr}}), (Words{0x1E00}));
    EXPECT_TRUE(type(Country::Gr, {{0x1E, alt_gr}}).empty());
    EXPECT_EQ(type(Country::Gr, {{0x10, ShiftState{.ctrl = true, .alt_gr = true}}}), (Words{0x1040}));
}

TEST(CapsLockTest, ActsOnLettersOnly) {
    constexpr ShiftState caps{.caps_lock = true};
    constexpr ShiftState caps_shift{.shift = true, .caps_lock = true};
    using Words = std::vector<std::uint16_t>;
    EXPECT_EQ(type(Country::Us, {{0x1E, caps}, {0x1E, caps_shift}, {0x02, caps}, {0x1A, caps}}),
              (Words{0x1E41, 0x1E61, 0x0231, 0x1A5B}));
    EXPECT_EQ(type(Country::Gr, {{0x28, caps}, {0x28, caps_shift}, {0x0C, caps}}), (Words{0x288E, 0x2884, 0x0CE1}));
    EXPECT_EQ(type(Country::Sp, {{0x27, caps}, {0x2B, caps}}), (Words{0x27A5, 0x2B80}));
    EXPECT_EQ(type(Country::Fr, {{0x02, caps}, {0x10, caps}}), (Words{0x0226, 0x1041}));
    EXPECT_EQ(type(Country::Sg, {{0x1A, caps}}), (Words{0x1A81})) << "ü and è share a key, not a case";
}

TEST(CountryTest, WordsRoundTripInLowerCaseOnly) {
    for (Country country : all_countries) EXPECT_EQ(country_from_word(country_word(country)), country);
    EXPECT_EQ(country_from_word("gr"), Country::Gr);
    EXPECT_EQ(static_cast<int>(*country_from_word("sg")), 8);
    EXPECT_EQ(country_from_word("GR"), std::nullopt);
    EXPECT_EQ(country_from_word("de"), std::nullopt);
    EXPECT_EQ(country_from_word(""), std::nullopt);
}

}  // namespace
}  // namespace glyph::pc
