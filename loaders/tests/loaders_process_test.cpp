// deckload and deckmime as processes, run the way a user runs them: from a shell and from a batch-style
// script, against the emulated keyboard in a temporary state file, with deckemu showing the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pc/testing/process.h"

namespace {

namespace fs = std::filesystem;

// Runs deckload, deckmime and deckemu as separate processes and checks their exit codes and
// printed text. Each test gets its own temporary directory with a configuration file, a string
// file and a pictogram file. What a load stores reaches the next deckemu command through the
// keyboard's state file in that directory, so the load has to come first.
std::string const kBin = std::string(GLYPHDECK_BINARY_DIR) + "/bin/";

struct Result {
    int code = -1;
    std::string out;
};

class LoaderProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        write("deckedit.def", "REM the machine of these tests\r\nTAKTFREQUENZ = 8\r\n");
        write("PTEXT.STR", "0 0 RX1\r\n1 5 Hallo Welt\r\n0 16 Test\r\n");
        // The tag and nine spaces fill the 12 data bytes of the header record, and the record for
        // key 105 follows without a separator. Other padding would move the place where that
        // record starts.
        write("PBILD.LCD", "0 0 0 RX1         1 105 2 " + std::string(20, '\x80'));
    }
    void write(std::string const& name, std::string const& bytes) { dir_.write(name, bytes); }

    // Runs a shell command in the working directory with the keyboard's state file there and the
    // programs on the PATH; standard input is empty, as in a batch file.
    Result shell(std::string const& command, std::string const& model = "a") {
        // The command stands between single quotes for the inner sh, so it must not contain one
        // itself. $PATH is left to the outer shell to expand, behind the directory of the programs
        // under test.
        std::string const full = "cd '" + dir_.path().string() + "' && PATH='" + kBin +
                                 "':\"$PATH\" GLYPHDECK_DEVICE='" + (dir_ / "keyboard.state").string() +
                                 "' GLYPHDECK_MODEL=" + model + " GLYPHDECK_PC_LAYOUT=gr sh -c '" + command +
                                 "' </dev/null 2>&1";
        glyph::testkit::ProcessResult const run = glyph::testkit::run_shell(full);
        return {run.exit_code, run.output};
    }

    glyph::testkit::TempDir dir_{"loaders-process"};
};

TEST_F(LoaderProcesses, DeckloadFromAShellThenDeckemuShowsAndTypes) {
    Result load = shell("deckload gr TEXT BILD");
    EXPECT_EQ(load.code, 0) << load.out;
    EXPECT_NE(load.out.find(" Deutsches Tastaturlayout "), std::string::npos) << load.out;
    EXPECT_NE(load.out.find("\n Strings uebertragen \n"), std::string::npos) << load.out;
    EXPECT_NE(load.out.find("\n Pictogramme uebertragen \n"), std::string::npos) << load.out;

    Result typed = shell("deckemu type 1 5");
    EXPECT_EQ(typed.code, 0) << typed.out;
    EXPECT_NE(typed.out.find("Hallo Welt"), std::string::npos) << typed.out;
    Result show = shell("deckemu show");
    EXPECT_EQ(show.code, 0) << show.out;
    EXPECT_NE(show.out.find("Hallo Welt"), std::string::npos) << show.out;
}

TEST_F(LoaderProcesses, BatchScriptStopsAtTheFirstFailure) {
    // Exit code 11 comes from the second line, so it also shows that the first load succeeded: a
    // failure there would have given 10.
    write("start.sh",
          "deckload gr TEXT || exit 10\n"
          "deckload gr FEHLT || exit 11\n"
          "exit 0\n");
    Result batch = shell("sh start.sh");
    EXPECT_EQ(batch.code, 11) << batch.out;
    EXPECT_NE(batch.out.find("\n\n Datei 'PFEHLT.STR' nicht lesbar !\n"), std::string::npos) << batch.out;
}

TEST_F(LoaderProcesses, DeckmimeServesOnlyItsBoardAndUsageErrorsExitWith1) {
    write("PTEXT2.STR", "0 0 RW2\r\n1 5 zwei\r\n");
    write("PTEXT3.STR", "0 0 RW2\r\n1 5 drei\r\n");
    Result mime = shell("deckmime gr TEXT2 NO", "k");
    EXPECT_EQ(mime.code, 0) << mime.out;
    EXPECT_NE(mime.out.find("\n Strings 'PTEXT2.STR' uebertragen \n"), std::string::npos) << mime.out;
    // Set 2 is stored four levels up, so the file's level 1 is typed from level 5.
    Result typed = shell("deckemu type 5 5", "k");
    EXPECT_NE(typed.out.find("zwei"), std::string::npos) << typed.out;

    Result refused = shell("deckload gr", "k");
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_NE(refused.out.find("DECKMIME zur"), std::string::npos) << refused.out;
    Result usage = shell("deckmime Gr");
    EXPECT_EQ(usage.code, 1);
    EXPECT_NE(usage.out.find("Aufruf: 'DECKMIME"), std::string::npos) << usage.out;
}

}  // namespace
