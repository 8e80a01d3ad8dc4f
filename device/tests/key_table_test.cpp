// The key table against the PC's national keyboard drivers: the identification key of every model
// types, under every layout, what the identification table expects in that layout's group.
#include "device/key_table.h"

#include <gtest/gtest.h>

#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {
namespace {

using pc::Country;

// The identification table by rows: group 0 (us), group 1 (uk), group 2 (fr), group 3 (gr and others).
struct Row {
    std::uint8_t group[4];
};
// clang-format off
constexpr Row kRows[] = {
    {{'1', '1', '&', '1'}},  {{'2', '2', 0x82, '2'}}, {{'3', '3', '"', '3'}},  {{'4', '4', '\'', '4'}},
    {{'5', '5', '(', '5'}},  {{'6', '6', '-', '6'}},  {{'7', '7', 0x8A, '7'}}, {{'8', '8', '_', '8'}},
    {{'9', '9', 0x87, '9'}}, {{'0', '0', 0x85, '0'}}, {{'a', 'a', 'q', 'a'}},  {{'b', 'b', 'b', 'b'}},
    {{'c', 'c', 'c', 'c'}},  {{'e', 'e', 'e', 'e'}},  {{'d', 'd', 'd', 'd'}},  {{'f', 'f', 'f', 'f'}},
    {{'g', 'g', 'g', 'g'}},  {{'h', 'h', 'h', 'h'}},  {{'i', 'i', 'i', 'i'}},  {{'j', 'j', 'j', 'j'}},
    {{'k', 'k', 'k', 'k'}},  {{'m', 'm', ',', 'm'}},  {{'l', 'l', 'l', 'l'}},  {{'o', 'o', 'o', 'o'}},
    {{'n', 'n', 'n', 'n'}},  {{'p', 'p', 'p', 'p'}},  {{'v', 'v', 'v', 'v'}},  {{'\\', '#', '*', '#'}},
};
// clang-format on

int group_of(Country c) {
    switch (c) {
        case Country::Us: return 0;
        case Country::Uk: return 1;
        case Country::Fr: return 2;
        default: return 3;
    }
}

TEST(KeyTable, IdentificationKeyTypesTheTableEntryUnderEveryLayout) {
    for (auto const& row : kRows) {
        char model = static_cast<char>(row.group[3]);
        auto key = identification_key(model);
        ASSERT_TRUE(key) << model;
        ScanCode code = scan_code(model, *key);
        for (Country country : pc::all_countries) {
            // Groups 0..2 are exact; group 3 stands for gr and for the layouts it was not built for,
            // whose keys may differ from gr (the identification then fails there as on real PCs).
            if (group_of(country) == 3 && country != Country::Gr) continue;
            auto c = pc::character_of(country, code.make, code.extended, pc::ShiftState{});
            ASSERT_TRUE(c) << model << " " << pc::country_word(country);
            std::uint8_t answer = (*c >= 'A' && *c <= 'Z') ? *c + 32 : *c;
            EXPECT_EQ(answer, row.group[group_of(country)]) << model << " " << pc::country_word(country);
        }
    }
}

TEST(KeyTable, LoaderKeysTypeWhatTheyStandFor) {
    // Left Shift 42, left Alt 57, Space 58, the keypad digits, Esc 1 and E 0x12 (the acknowledgements).
    EXPECT_EQ(scan_code('a', 42).make, 0x2A);
    EXPECT_EQ(scan_code('a', 57).make, 0x38);
    EXPECT_EQ(scan_code('a', 58).make, 0x39);
    std::uint8_t keypad[10] = {0x5C, 0x58, 0x59, 0x5A, 0x54, 0x55, 0x56, 0x50, 0x51, 0x52};
    std::uint8_t codes[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int d = 0; d < 10; ++d) EXPECT_EQ(scan_code('k', keypad[d]).make, codes[d]) << d;
    EXPECT_EQ(pc::character_of(Country::Us, scan_code('a', 1).make, false, {}), 0x1B);
    EXPECT_EQ(pc::character_of(Country::Us, scan_code('a', 0x12).make, false, {}), 'e');
}

TEST(KeyTable, KeyLegendOfTheGraveAccentKeyIsWhatItTypes) {
    // Key 77 sends code 29, the key left of 1: the grave accent on a US PC, in both families.
    for (char model : {'a', 'k'}) {
        EXPECT_EQ(key_place(model, 77, Country::Us).legend, "`") << model;
        EXPECT_EQ(pc::character_of(Country::Us, scan_code(model, 77).make, false, {}), '`') << model;
    }
}

TEST(KeyTable, FunctionKeysFollowTheModelFamily) {
    // What the editor's read-back expects: F1 is key 94 on board types 2 and 4, key 116 on 1 and 3.
    EXPECT_EQ(key_for_scan_code('7', ScanCode{0x3B, false}), 94);
    EXPECT_EQ(key_for_scan_code('a', ScanCode{0x3B, false}), 116);
    EXPECT_EQ(key_for_scan_code('f', ScanCode{0x3B, false}), 116);
    // The editing block: Home is key 62 on types 1 and 2, key 65 on 3 and 4.
    EXPECT_EQ(key_for_scan_code('a', ScanCode{0x47, true}), 62);
    EXPECT_EQ(key_for_scan_code('k', ScanCode{0x47, true}), 65);
}

}  // namespace
}  // namespace glyph::device
