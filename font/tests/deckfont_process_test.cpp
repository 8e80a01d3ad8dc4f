// deckfont as a process: a character set loaded into the keyboard's state file, seen by deckemu.
#include <gtest/gtest.h>

#include "pc/testing/process.h"

namespace glyph::font {
namespace {

using glyph::testkit::ProcessDirectory;

// Loads a one-character set with the built deckfont, once per machine setting, and checks the
// bytes sent and the keyboard state left behind. Both programs get the same settings, so deckemu
// reads the state file that deckfont wrote.
const std::string kBanner = "\n Glyph-Deck - Hilfsprogramm  DECKFONT   (Version 1.31) ";
const std::string kProgram = std::string(GLYPHDECK_BINARY_DIR) + "/bin/deckfont";
const std::string kDeckemu = std::string(GLYPHDECK_BINARY_DIR) + "/bin/deckemu";

TEST(DeckfontProcess, LoadsASetOnEveryInterface) {
    // The literals are split because "\00" in one piece would be a single octal escape. Each pair
    // is one header line.
    std::string set(
        "0\0"
        "0\0"
        "0\0",
        6);
    set += "0 65 1 ";
    set += std::string("\x18\x24\x42\x42\x7E\x42\x42\x42\x00\x00\x00\x00", 12);
    for (const char* machine : {"FE", "FC", "FA"}) {
        ProcessDirectory dir;
        dir.write("deckedit.def", "TAKTFREQUENZ = 8\n");
        dir.write("PROMAN.CHR", set);
        std::vector<std::string> settings{"GLYPHDECK_DEVICE=" + (dir.path() / "keyboard.state").string(),
                                          "GLYPHDECK_TRACE=" + (dir.path() / "trace.txt").string(),
                                          std::string("GLYPHDECK_MACHINE=") + machine};
        // Plane 3 from the command line overrides the record's own plane 0.
        auto result = dir.run(kProgram, {"3", "roman"}, settings);
        EXPECT_EQ(result.exit_code, 0) << machine;
        EXPECT_EQ(result.output, kBanner) << machine;
        std::string trace = dir.read("trace.txt");
        // Code 65 is sent as 41, followed by plane 03 and the twelve bitmap bytes; the plane
        // selection then names 3 and 4.
        EXPECT_NE(trace.find("1B 43 01\n1B 49 41 03 18 24 42 42 7E 42 42 42 00 00 00 00\n1B 43 44 01 1B\n"
                             "1B 43 02\n1B 43 01\n1B 43 89 00 03\n1B 43 89 01 04\n"),
                  std::string::npos)
            << trace;
        EXPECT_TRUE(trace.ends_with("1B 43 46 7C\n1B 43 02\n")) << trace;

        auto shown = dir.run(kDeckemu, {"show"}, settings);
        EXPECT_EQ(shown.exit_code, 0) << machine;
        EXPECT_NE(shown.output.find("plane 3"), std::string::npos) << shown.output;
    }
}

}  // namespace
}  // namespace glyph::font
