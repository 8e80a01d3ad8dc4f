// deckpoke as a process: exit code, standard output and the link trace file, on each interface.
#include <gtest/gtest.h>

#include "pc/testing/process.h"

namespace glyph::poke {
namespace {

using glyph::testkit::ProcessDirectory;

// The banner ends in a blank and no line feed, so every error text expected after it brings its
// own leading line feeds.
const std::string kBanner = "\n Glyph-Deck - Hilfsprogramm  DECKPOKE   (Version 1.31) ";
const std::string kProgram = std::string(GLYPHDECK_BINARY_DIR) + "/bin/deckpoke";

// The device state and the trace lie in the test's own directory, so two runs with the same `dir`
// work on the same files.
std::vector<std::string> settings(ProcessDirectory const& dir, const char* machine) {
    return {"GLYPHDECK_DEVICE=" + (dir.path() / "keyboard.state").string(),
            "GLYPHDECK_TRACE=" + (dir.path() / "trace.txt").string(), std::string("GLYPHDECK_MACHINE=") + machine,
            "GLYPHDECK_MHZ=8"};
}

TEST(DeckpokeProcess, SendsArgumentsAndCommandFilesOnEveryInterface) {
    for (const char* machine : {"FE", "FC", "FA"}) {
        ProcessDirectory dir;
        dir.write("deckedit.def", "TAKTFREQUENZ = 8\n");
        // The empty second line counts as a sequence of its own. It goes out as a frame with
        // nothing in it, which is the blank trace line before the last 1B 43 02.
        dir.write("cmds.txt", "27 67 0x46 '|'\n\n");
        auto result = dir.run(kProgram, {"27", "67", "70", "124"}, settings(dir, machine));
        EXPECT_EQ(result.exit_code, 0) << machine;
        EXPECT_EQ(result.output, kBanner) << machine;
        EXPECT_EQ(dir.read("trace.txt"), "1B 43 46 7D\n1B 43 01\n1B 43 46 7C\n1B 43 02\n1B 43 02\n") << machine;

        // The trace is appended to, so the expected text begins with the five lines of the first
        // run. File mode leaves command mode once per frame, argument mode twice.
        result = dir.run(kProgram, {"cmds.txt"}, settings(dir, machine));
        EXPECT_EQ(result.exit_code, 0) << machine;
        EXPECT_EQ(dir.read("trace.txt"),
                  "1B 43 46 7D\n1B 43 01\n1B 43 46 7C\n1B 43 02\n1B 43 02\n"
                  "1B 43 46 7D\n1B 43 01\n1B 43 46 7C\n1B 43 02\n1B 43 01\n\n1B 43 02\n")
            << machine;
    }
}

TEST(DeckpokeProcess, ErrorsEndWithStatusOne) {
    ProcessDirectory dir;
    // The directory has no deckedit.def yet. The program reads it before it classifies any
    // argument, so even a valid token gets no further.
    auto result = dir.run(kProgram, {"27"}, settings(dir, "FC"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.output, kBanner + "\n\n Datei 'deckedit.def' nicht lesbar !\n");

    dir.write("deckedit.def", "RECHNERTYP = AT\n");
    // The argument count is checked before deckedit.def is read, so its content plays no part in
    // this case.
    result = dir.run(kProgram, {}, settings(dir, "FC"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(
        result.output,
        kBanner + "\n\n Aufruf: 'DECKPOKE <Befehlssequenz (max. 30 Byte)> '\n   oder: 'DECKPOKE <Dateiname> '\n");

    // An unknown machine with no class in the file asks; input that has ended answers P.
    dir.write("deckedit.def", "REM\n");
    result = dir.run(kProgram, {"27"}, settings(dir, "F8"));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.output.ends_with("(X/A/P) ? \n\n")) << result.output;
}

}  // namespace
}  // namespace glyph::poke
