// The shared main() as a user meets it: settings refused by name, the keyboard's state file kept across
// program runs and never overwritten when damaged, and the link trace file.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
}

TEST(Host, TheEditorNeedsATerminal) {
    Directory dir;
    auto result = dir.run(DECKEDIT, {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_FALSE(result.output.empty());
}

// Runs `program` in `dir` with a pseudo-terminal as its standard input, output and error, as from an
// interactive shell; returns what the terminal received and the exit code.
ProcessResult run_on_terminal(Directory const& dir, std::string const& program, std::vector<std::string> const& args) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string state = "GLYPHDECK_DEVICE=" + dir.state().string();
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        putenv(state.data());
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ProcessResult result;
    if (pid < 0) return result;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO: the program has ended and closed the terminal
    }
    close(terminal);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(Host, OnATerminalTheShellPromptStartsOnALineOfItsOwn) {
    Directory dir;
    // DECKPOKE's banner ends in the middle of a line: a line end follows on a terminal, as the DOS shell
    // printed one before its prompt; into a pipe the output stays as the program wrote it.
    auto piped = dir.run(DECKPOKE, {"27", "67", "70", "124"});
    ASSERT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(piped.output.substr(piped.output.size() - 3), "1) ") << piped.output;
    auto shown = run_on_terminal(dir, DECKPOKE, {"27", "67", "70", "124"});
    ASSERT_EQ(shown.exit_code, 0) << shown.output;
    ASSERT_GE(shown.output.size(), 4u);
    EXPECT_EQ(shown.output.substr(shown.output.size() - 5), "1) \r\n") << shown.output;
    // Output that ends its line gets no second line end.
    auto usage = run_on_terminal(dir, DECKPOKE, {});
    EXPECT_EQ(usage.exit_code, 1);
    EXPECT_EQ(usage.output.find("\r\n\r\n", usage.output.size() - 4), std::string::npos) << usage.output;
}

}  // namespace
