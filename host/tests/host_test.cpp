// The shared main() as a user meets it: settings refused by name, the keyboard's state file kept across
// program runs and never overwritten when damaged, and the link trace file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/tests/process.h"

namespace {

using glyph::link::testing::ProcessDirectory;
using glyph::link::testing::ProcessResult;
using glyph::link::testing::StandardError;

// A working directory with a machine configuration and its own keyboard state file; programs run in it
// with standard output and standard error together, standard input from /dev/null.
class Directory : public ProcessDirectory {
public:
    Directory() { write("deckedit.def", "RECHNERTYP = AT\nTAKTFREQUENZ = 8\n"); }
    std::filesystem::path state() const { return path() / "keyboard.state"; }
    ProcessResult run(std::string const& program, std::vector<std::string> const& args,
                      std::vector<std::string> settings = {}) const {
        settings.insert(settings.begin(), "GLYPHDECK_DEVICE=" + state().string());
        return ProcessDirectory::run(program, args, settings, StandardError::Merged);
    }
};

TEST(Host, BadSettingsAreRefusedByNameBeforeTheProgramStarts) {
    struct Case {
        const char* setting;
        const char* named;
    };
    for (Case const& c : {Case{"GLYPHDECK_MHZ=fast", "GLYPHDECK_MHZ"}, Case{"GLYPHDECK_MACHINE=XYZ", "GLYPHDECK_MACHINE"},
                          Case{"GLYPHDECK_INTERFACE=ps2", "GLYPHDECK_INTERFACE"},
                          Case{"GLYPHDECK_PC_LAYOUT=de", "GLYPHDECK_PC_LAYOUT"},
                          Case{"GLYPHDECK_DISPLAY=plasma", "GLYPHDECK_DISPLAY"},
                          Case{"GLYPHDECK_MODEL=z", "GLYPHDECK_MODEL"},
                          Case{"GLYPHDECK_VERSION=123456789", "GLYPHDECK_VERSION"}}) {
        Directory dir;
        auto result = dir.run(DECKPOKE, {"27", "67", "2"}, {c.setting});
        EXPECT_EQ(result.exit_code, 2) << c.setting;
        EXPECT_NE(result.output.find(c.named), std::string::npos) << c.setting << ": " << result.output;
        // Nothing ran: no banner, and no keyboard was made.
        EXPECT_EQ(result.output.find("DECKPOKE"), std::string::npos) << c.setting;
        EXPECT_FALSE(std::filesystem::exists(dir.state())) << c.setting;
    }
}

TEST(Host, TheKeyboardKeepsItsMemoryFromOneProgramToTheNext) {
    Directory dir;
    // A string for key 30 on level 1: the key bytes 1E 30 ("ab" on a US PC).
    auto result = dir.run(DECKPOKE, {"27", "83", "1", "30", "2", "30", "48"}, {"GLYPHDECK_MODEL=c"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_TRUE(std::filesystem::exists(dir.state()));

    result = dir.run(DECKEMU, {"type", "1", "30"});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("ab"), std::string::npos) << result.output;

    // The model chosen when the keyboard was made stays; the setting only shapes a new keyboard.
    result = dir.run(DECKEMU, {"show"}, {"GLYPHDECK_MODEL=k"});
    EXPECT_NE(result.output.find("model c"), std::string::npos) << result.output;
}

TEST(Host, ADamagedStateFileIsNeverOverwritten) {
    Directory dir;
    std::string const damaged = "this is not a keyboard\n";
    dir.write("keyboard.state", damaged);
    auto result = dir.run(DECKPOKE, {"27", "67", "2"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.output.find(dir.state().string()), std::string::npos) << result.output;
    EXPECT_EQ(dir.read("keyboard.state"), damaged);
}

TEST(Host, TheTraceFileGetsOneLinePerSequence) {
    Directory dir;
    auto result = dir.run(DECKPOKE, {"0x1b", "0X43", "'a'"}, {"GLYPHDECK_TRACE=trace.txt"});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(dir.read("trace.txt"), "1B 43 46 7D\n1B 43 01\n1B 43 41\n1B 43 02\n1B 43 02\n");
    // A second run appends.
    dir.run(DECKPOKE, {"27"}, {"GLYPHDECK_TRACE=trace.txt"});
    EXPECT_EQ(dir.read("trace.txt"), "1B 43 46 7D\n1B 43 01\n1B 43 41\n1B 43 02\n1B 43 02\n"
                                     "1B 43 46 7D\n1B 43 01\n1B\n1B 43 02\n1B 43 02\n");

    result = dir.run(DECKPOKE, {"27"}, {"GLYPHDECK_TRACE=/nonexistent/dir/trace.txt"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.output.find("GLYPHDECK_TRACE"), std::string::npos) << result.output;

    // A trace that cannot be written (a full device, made in the test's folder) is said once; the
    // program runs on.
    std::string const full = (dir.path() / "full").string();
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << "the tests run as root";
    result = dir.run(DECKPOKE, {"27", "67", "70", "124"}, {"GLYPHDECK_TRACE=" + full});
    EXPECT_EQ(result.exit_code, 0) << result.output;
    std::string const said = "GLYPHDECK_TRACE: cannot write to '" + full + "'";
    auto first = result.output.find(said);
    EXPECT_NE(first, std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(said, first + 1), std::string::npos) << "said once: " << result.output;
}

TEST(Host, TheEditorNeedsATerminal) {
    Directory dir;
    auto result = dir.run(DECKEDIT, {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_FALSE(result.output.empty());
}

}  // namespace
