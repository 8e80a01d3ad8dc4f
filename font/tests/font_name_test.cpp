// The set file's name from the command-line argument, split as DOS splits a path.
#include <gtest/gtest.h>

#include "font/font.h"

namespace glyph::font {
namespace {

TEST(BuildSetFileName, KeepsDirectoryAddsPDropsExtension) {
    struct Case {
        const char* argument;
        const char* name;
    };
    // clang-format off
    const Case cases[] = {
        {"C:\\SETS\\ROMAN.TXT", "C:\\SETS\\PROMAN"},
        {"ROMAN",               "PROMAN"},
        {"\\ROMAN",             "PROMAN"},       // the directory part is empty
        {"C:\\ROMAN",           "C:\\PROMAN"},
        {"C:ROMAN.CHR",         "C:PROMAN"},     // the current directory of C:
        {"sets/roman.chr",      "sets\\Proman"},
        {"a.b\\c.d.e",          "a.b\\Pc.d"},
        {"SETS\\",              "SETS\\P"},
        {"",                    "P"},
    };
    // clang-format on
    for (Case const& c : cases) EXPECT_EQ(build_set_file_name(c.argument), c.name) << c.argument;
}

}  // namespace
}  // namespace glyph::font
