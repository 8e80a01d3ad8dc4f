// The layout words and letters, the tables' chosen entries, and translate_text as a table of cases.
#include "loaders/layouts.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/testing/hex.h"

namespace glyph::loaders {
namespace {

using glyph::testkit::hex;

// "us" and "US" are accepted, mixed case is not. "no" is no layout either: the programs have to
// deal with that word themselves.
TEST(Layouts, WordsAreAllLowerOrAllUpperCase) {
    EXPECT_EQ(layout_number("us"), 1);
    EXPECT_EQ(layout_number("US"), 1);
    EXPECT_EQ(layout_number("gr"), 4);
    EXPECT_EQ(layout_number("SG"), 8);
    for (auto word : {"Gr", "gR", "no", "NO", "", "g", "grr", "de"}) {
        EXPECT_EQ(layout_number(word), std::nullopt) << word;
    }
    // Ties the default to German by its name, without relying on its number.
    EXPECT_EQ(layout_name(kDefaultLayout), "Deutsches Tastaturlayout");
    EXPECT_EQ(layout_name(7), "Schweizerisch-franzoesisches Tastaturlayout");
}

// Collects one letter per layout in the order 1 to 8, so a changed letter shows up at its
// position. The two loaders differ in positions 7 and 8 alone.
TEST(Layouts, LettersSwapTheSwissLayoutsInDeckmime) {
    std::string load, mime;
    for (int layout = 1; layout <= kLayoutCount; ++layout) {
        load += static_cast<char>(layout_letter(Loader::Deckload, layout));
        mime += static_cast<char>(layout_letter(Loader::Deckmime, layout));
    }
    EXPECT_EQ(load, "LMNOPQRS");
    EXPECT_EQ(mime, "LMNOPQSR");
}

// Zero stands for "no key in this table". translate_text has to handle these characters without
// it: the space becomes 3A, a tab is typed through Alt, and a zero byte is dropped.
TEST(Layouts, TablesHoldNothingForControlCodesSpaceAndDelete) {
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        for (int layout = 1; layout <= kLayoutCount; ++layout) {
            auto const& table = layout_table(loader, layout);
            // An int counter and inclusive bounds: 0x20, the space, belongs to the entries that
            // must be empty.
            for (int c = 0; c <= 0x20; ++c) EXPECT_EQ(table[c], 0) << layout << " " << c;
            EXPECT_EQ(table[0x7F], 0) << layout;
        }
    }
}

// One row per input, checked against both loaders. The rows cover plain keys, escapes of the form
// ^nnn, carets that start no escape, and characters typed through Alt. Alt input is 39, one key
// for each decimal digit of the character code, then B9: "@" is code 64 and gives 39 56 54 B9.
struct Case {
    // Printed when a row fails, because the loop reports the same source line for all rows.
    char const* what;
    std::string text;
    // A number from 1 to 8, or 0 in the last row to reach the fallback to US.
    int layout;
    // Upper-case hex as hex() writes it. For the escapes: 65 is 41 and is followed by its release
    // C1, which is 41 plus 80; 300 keeps its low eight bits, 300 - 256 = 44, or 2C; where those
    // bits are zero, as with 256, the result is 80.
    std::string deckload;  // expected key bytes
    std::string deckmime;  // empty: the same as deckload
};

// clang-format off
const Case kCases[] = {
    {"empty text",                     "",            1, "", ""},
    {"upper and lower case",           "Ab",          1, "2A 1E AA 30", ""},
    {"space is the space bar",         "a b",         1, "1E 3A 30", ""},
    {"at sign by Alt",                 "@",           1, "39 56 54 B9", ""},
    {"code page byte by Alt",          "\x82",        1, "39 58 5A 5C B9", ""},
    {"escape",                         "^028",        1, "1C", ""},
    {"escape 61..75 adds release",     "^065",        1, "41 C1", ""},
    {"escape 61",                      "^061",        1, "3D BD", ""},
    {"escape 75",                      "^075",        1, "4B CB", ""},
    {"escape 60 single",               "^060",        1, "3C", ""},
    {"escape 76 single",               "^076",        1, "4C", ""},
    {"escape 000 is 80",               "^000",        1, "80", ""},
    {"escape low eight bits",          "^300",        1, "2C", ""},
    {"escape 256 never zero",          "^256",        1, "80", ""},
    {"escape 512 never zero",          "^512",        4, "80", ""},
    {"escape 768 never zero",          "^768",        4, "80", ""},
    {"escape release of shift",        "^042x^170",   1, "2A 2D AA", ""},
    {"caret alone by Alt",             "^",           1, "39 52 54 B9", ""},
    {"caret then letter",              "^a",          1, "39 52 54 B9 1E", ""},
    {"caret with one digit at end",    "^1",          1, "39 52 54 B9 02", ""},
    {"caret with two digits at end",   "^12",         1, "39 52 54 B9 02 03", ""},
    {"caret with non-digit inside",    "^1x2",        1, "39 52 54 B9 02 2D 03", ""},
    {"caret caret escape",             "^^001",       1, "39 52 54 B9 01", ""},
    {"tab by Alt",                     "\t",          1, "39 52 B9", ""},
    {"zero byte dropped",              std::string("a\0b", 3), 1, "1E 30", ""},
    {"fr digits need shift",           "1",           3, "2A 02 AA", ""},
    {"fr letters",                     "aqzwm",       3, "10 1E 11 2C 27", ""},
    {"gr y and z swap",                "yzYZ",        4, "2C 15 2A 2C AA 2A 15 AA", ""},
    {"sf y and z swap",                "yz",          7, "2C 15", ""},
    {"sg y and z swap",                "yz",          8, "2C 15", ""},
    {"uk keeps y and z",               "yz",          2, "15 2C", ""},
    {"sp apostrophe by Alt",           "'",           6, "39 5A 52 B9", ""},
    {"fr grave by Alt",                "`",           3, "39 52 56 B9", ""},
    {"it grave by Alt",                "`",           5, "39 52 56 B9", ""},
    {"sp grave by Alt",                "`",           6, "39 52 56 B9", ""},
    {"us grave differs",               "`",           1, "2B", "4D"},
    {"uk grave",                       "`",           2, "4D", ""},
    {"fr ! differs",                   "!",           3, "09", "35"},
    {"fr * differs",                   "*",           3, "2A 1B AA", "29"},
    {"fr + differs",                   "+",           3, "2A 35 AA", "2A 0D AA"},
    {"fr - differs",                   "-",           3, "0D", "07"},
    {"fr = differs",                   "=",           3, "35", "0D"},
    {"fr _ differs",                   "_",           3, "2A 0D AA", "09"},
    {"gr punctuation",                 "-/+?",        4, "35 2A 08 AA 1B 2A 0C AA", ""},
    {"sf and sg alike",                "\"$*",        7, "1B 29 2A 04 AA", ""},
    {"sg punctuation",                 "\"$*",        8, "1B 29 2A 04 AA", ""},
    {"always Alt characters",          "#@[\\]{|}~",   4,
     "39 5A 55 B9 39 56 54 B9 39 52 58 B9 39 52 59 B9 39 52 5A B9 39 58 59 5A B9 39 58 59 54 B9 "
     "39 58 59 55 B9 39 58 59 56 B9", ""},
    {"three digit code",               "\xFF",        2, "39 59 55 55 B9", ""},
    {"layout out of range uses us",    "y",           0, "15", ""},
};
// clang-format on

TEST(TranslateText, CasesForBothLoaders) {
    // The buffer form gets one buffer for every case, as a transfer reuses it from string to string.
    std::vector<std::uint8_t> reused(600, 0x55);
    for (auto const& c : kCases) {
        // Fills in the shorthand of the table. The row with the empty text comes out right too, as
        // both of its expectations are empty.
        std::string const mime = c.deckmime.empty() ? c.deckload : c.deckmime;
        // The returning form and the buffer form are both checked, since they must agree.
        EXPECT_EQ(hex(translate_text(c.text, c.layout, Loader::Deckload)), c.deckload) << c.what;
        EXPECT_EQ(hex(translate_text(c.text, c.layout, Loader::Deckmime)), mime) << c.what;
        // The buffer still holds the previous result, and 600 bytes of 55 before the first row. A
        // call that appended or left old bytes behind would fail the comparison.
        translate_text(c.text, c.layout, Loader::Deckload, reused);
        EXPECT_EQ(hex(reused), c.deckload) << c.what;
        translate_text(c.text, c.layout, Loader::Deckmime, reused);
        EXPECT_EQ(hex(reused), mime) << c.what;
    }
}

// Checks two properties over a wide input instead of exact bytes, for both loaders and all eight
// layouts.
TEST(TranslateText, NeverHoldsZeroAndStaysWithinFiveBytesPerCharacter) {
    std::string every;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
    // Escapes whose low eight bits are zero, then an unfinished one at the very end, where a
    // careless look ahead would read past the text.
    every += "^256^512^768^000^0";
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        for (int layout = 1; layout <= kLayoutCount; ++layout) {
            auto out = translate_text(every, layout, loader);
            // The longest form for one character is a three-digit code by Alt: FF is 255 and gives
            // 39 59 55 55 B9, five bytes.
            EXPECT_LE(out.size(), every.size() * kMaxBytesPerCharacter);
            // ASSERT rather than EXPECT, so that the first zero ends the test instead of filling
            // the log.
            for (auto b : out) ASSERT_NE(b, 0) << layout;
        }
    }
}

// Takes the lower-case result as the reference for the upper-case one, so no key codes have to be
// listed per layout.
TEST(TranslateText, LettersAreShiftedKeyForUpperCaseInEveryLayout) {
    for (auto loader : {Loader::Deckload, Loader::Deckmime}) {
        for (int layout = 1; layout <= kLayoutCount; ++layout) {
            for (char c = 'a'; c <= 'z'; ++c) {
                auto lower = translate_text(std::string(1, c), layout, loader);
                // Upper case lies 32 below lower case in ASCII: "a" is 97, "A" is 65.
                auto upper = translate_text(std::string(1, static_cast<char>(c - 32)), layout, loader);
                // Must stop the test on failure, because the next line reads lower[0].
                ASSERT_EQ(lower.size(), 1u) << layout << c;
                // AA is the release of left shift, 2A plus 80. For "A" in the US layout this makes
                // 2A 1E AA.
                EXPECT_EQ(hex(upper), hex({keys::kLeftShift, lower[0], 0xAA})) << layout << c;
            }
        }
    }
}

}  // namespace
}  // namespace glyph::loaders
