// DECKASK in-process on a fresh virtual PC with keys from a scripted console, and as a process.
#include "ask/deckask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/test_kit.h"
#include "pc/user_io/user_io.h"

namespace glyph::ask {
namespace {

const std::string kHead = "GlyphDek - Hilfsprogramm DECKASK (Version 1.0)\n\n";
const std::string kUsage = "        deckask \"<text>\" <yn>\n";

struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::string shown;  // after the banner
    int exit_code;
};

TEST(Deckask, AsksAndAnswersWithTheExitCode) {
    Case const cases[] = {
        // The quoted question as DOS hands it over, quotes included.
        {{"\"Weiter?\"", "jn"}, "n", "Weiter? N\n", 0},
        {{"\"Weiter?\"", "jn"}, "J", "Weiter? J\n", 1},
        {{"Weiter?", "jn"}, "xyz\rj", "Weiter? J\n", 1},
        {{"Nochmal", "laden?", "JN"}, "N", "Nochmal laden? N\n", 0},
        {{"\"Nochmal", "laden?\"", "JN"}, "j", "Nochmal laden? J\n", 1},
        {{"Ein \"Zitat\" bleibt", "jn"}, "n", "Ein \"Zitat\" bleibt N\n", 0},
        {{"Frage", "jnx"}, "xXn", "Frage N\n", 0},
        {{"Frage", "jj"}, "J", "Frage J\n", 0},
        {{"Frage", "j"}, "nyj", "Frage J\n", 1},
        {{"Frage", "12"}, "a2", "Frage 2\n", 0},
        // Input ends before an answer: the line ends, and the answer is no.
        {{"Frage", "jn"}, "xy", "Frage \n", 0},
        {{}, "j", kUsage, 0},
        {{"jn"}, "j", kUsage, 0},
        {{"Frage", ""}, "j", kUsage, 0},
    };
    for (auto const& c : cases) {
        host::TestMachine machine;
        machine.input().push_text(c.keys);
        int code = machine.run(deckask, c.args);
        EXPECT_EQ(machine.output(), kHead + c.shown) << testing::PrintToString(c.args);
        EXPECT_EQ(code, c.exit_code) << testing::PrintToString(c.args);
    }
}

TEST(Deckask, CursorAndFunctionKeysNeverAnswer) {
    host::TestMachine machine;
    machine.input().push_extended(0x48);  // Up
    machine.input().push_extended(0x3B);  // F1
    machine.input().push_text("n");
    EXPECT_EQ(machine.run(deckask, {"Frage", "jn"}), 0);
    EXPECT_EQ(machine.output(), kHead + "Frage N\n");
}

TEST(Deckask, CtrlBreakAnswersNo) {
    host::TestMachine machine;
    machine.input().push_text("x");
    machine.input().push_break();
    machine.input().push_text("j");
    EXPECT_EQ(machine.run(deckask, {"Frage", "jn"}), 0);
    EXPECT_EQ(machine.output(), kHead + "Frage \n");
}

TEST(Deckask, QuestionIsCutAfterEightyCharacters) {
    std::string word(30, 'w');
    // Three words of 30 and their blanks make 93 characters; 80 stay, the last of them a 'w'.
    Question question = question_from_arguments({word, word, word, "jn"});
    EXPECT_EQ(question.text, word + " " + word + " " + std::string(18, 'w'));
    host::TestMachine machine;
    machine.input().push_text("n");
    EXPECT_EQ(machine.run(deckask, {word, word, word, "jn"}), 0);
    EXPECT_EQ(machine.output(), kHead + question.text + "N\n");
    // A quote that is cut into the 79th place is taken for the closing one.
    EXPECT_EQ(question_from_arguments({std::string(78, 'q') + "\"x", "jn"}).text, std::string(78, 'q') + "x");
}

// The program as a user runs it from a batch file, with its answer from a pipe.
[[maybe_unused]] int run_process(std::string const& command, std::string& output) {
    glyph::testkit::ProcessResult const run = glyph::testkit::run_shell(command);
    output += run.output;
    return run.exit_code;
}

TEST(Deckask, RunsAsAProcessFromAPipe) {
    std::filesystem::path program = GLYPHDECK_PROGRAM;
    struct ProcessCase {
        std::string input, shown;
        int exit_code;
    } const cases[] = {
        {"xn\n", "Weiter? N\n", 0},
        {"j", "Weiter? J\n", 1},
        {"", "Weiter? \n", 0},
    };
    for (auto const& c : cases) {
        std::string output;
        int code = run_process("printf '" + c.input + "' | " + program.string() + " '\"Weiter?\"' jn", output);
        EXPECT_EQ(code, c.exit_code) << c.input;
        EXPECT_EQ(output, kHead + c.shown) << c.input;
    }
}

// The program on a real terminal: tmux runs it, types the keys and shows the screen.
TEST(Deckask, AnswersFromATerminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    host::TestMachine machine;  // for its temporary directory
    std::filesystem::path result = machine.dir() / "rc";
    std::string socket = "deckask-test-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " ";
    std::string script =
        "'" + std::string(GLYPHDECK_PROGRAM) + "' Nochmal laden? JN; echo \\$? > '" + result.string() + "'; sleep 30";
    ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 24 \"" + script + "\"").c_str()), 0);
    auto screen = [&] {
        std::string text;
        run_process(tmux + "capture-pane -p", text);
        return text;
    };
    // Waits for the program to reach its question and its end; the bound only turns a hang into a failure.
    auto wait_for = [&](auto done) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < deadline) usleep(20'000);
        return done();
    };
    EXPECT_TRUE(wait_for([&] { return screen().find("Nochmal laden?") != std::string::npos; })) << screen();
    std::system((tmux + "send-keys x Up j").c_str());
    EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(result) && std::filesystem::file_size(result) > 0; }));
    EXPECT_NE(screen().find("Nochmal laden? J\n"), std::string::npos) << screen();
    EXPECT_EQ(machine.read_file("rc"), "1\n");
    // The server goes, and its socket with it.
    std::system((tmux + "kill-server; rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket + "\"").c_str());
}

}  // namespace
}  // namespace glyph::ask
