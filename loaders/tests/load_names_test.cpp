// Load names: "P" before the base name, drive and directory kept, extension dropped; set numbers.
#include "loaders/load_names.h"

#include <gtest/gtest.h>

namespace glyph::loaders {
namespace {

TEST(LoadNames, PrefixTheBaseNameAndDropTheExtension) {
    struct Case {
        char const* argument;
        char const* name;
    };
    // clang-format off
    const Case cases[] = {
        {"C:\\DATEN\\MEINE.TXT", "C:\\DATEN\\PMEINE"},
        {"TEXT",                 "PTEXT"},
        {"text.str",             "Ptext"},
        {"DATEN\\TEXT",          "DATEN\\PTEXT"},
        {"C:TEXT",               "C:PTEXT"},      // the drive's current directory
        {"C:\\TEXT",             "C:\\PTEXT"},
        {"\\TEXT.LCD",           "\\PTEXT"},      // the root stays the root
        {"..\\A.B\\TEXT",        "..\\A.B\\PTEXT"},
        {"/tmp/work/bild.lcd",   "/tmp/work/Pbild"},
        {"TEXT.",                "PTEXT"},
        {"",                     "P"},
    };
    // clang-format on
    for (auto const& c : cases) EXPECT_EQ(make_load_name(c.argument), c.name) << c.argument;
}

TEST(LoadNames, SetNumberIsTheLastCharacterAsADigit) {
    EXPECT_EQ(set_number_of("TEXT3"), 3);
    EXPECT_EQ(set_number_of("TEXT"), 'T' - '0');
    EXPECT_EQ(set_number_of(""), 0);
    EXPECT_EQ(with_set_number("TEXT3", 4), "TEXT4");
    EXPECT_EQ(make_load_name(with_set_number("C:\\X\\BILD2", 3)), "C:\\X\\PBILD3");
}

}  // namespace
}  // namespace glyph::loaders
