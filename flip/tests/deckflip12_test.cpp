// DECKFLIP12 in-process on a fresh virtual PC, on small fixture files in its working directory, and as
// a process.
#include "flip/deckflip12.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/test_machine.h"
#include "pc/user_io/user_io.h"

namespace glyph::flip {
namespace {

namespace fs = std::filesystem;

const std::string kBanner =
    "\nGlyphDek - Hilfsprogramm DECKFLIP12 (Version 1.0)                    \n"
    "   fuer Tastenbelegungen, Piktogramme und Zeichensaetze \n"
    "-----------------------------------------------------\n"
    "              Dateinkonvertierung von:               \n"
    "\n\n"
    " Funktionstasten unten  <=>  Funktionstasten oben    \n";

std::string missing(std::string const& source) {
    return "\n\n\nQuelldatei " + source + " kann nicht eroeffnet werden !\n";
}
std::string prompt(std::string const& destination) {
    return "\n\n\n-----------------------------------------------------\n"
           "\nName der Zieldatei: " +
           destination +
           "\n\n\n"
           "\n\n\n       weiter --> Taste betaetigen\n";
}
std::string keys(std::vector<int> const& numbers) {
    std::string out;
    for (int n : numbers) out += "Tastennummer= " + std::to_string(n) + "\n";
    return out;
}
std::string converted(std::string const& source, std::string const& destination) {
    return "Quelldatei " + source + " nach Datei " + destination + " konvertiert !\n";
}

const std::string kNarrow("\x01\x02\x1A\xFF\x00\x10 \r\n\x80\x7F\x55", 12);
const std::string kStr = "0 0 RX1\r\n1 116 ^116a^042\r\n2 42 plain\r\n";
const std::string kStrFlipped = "0 0 RX1\r\n1 104 ^104a^042\r\n2 42 plain\r\n";
const std::string kLcd = "0 0 0 RX1         2 105 1 " + kNarrow;
const std::string kLcdFlipped = "0 0 0 RX1         2 117 1 " + kNarrow;
const std::string kChrHead = std::string("SET1\0\x05\0\0", 8);
const std::string kChr = kChrHead + "0 238 1 " + kNarrow;
const std::string kChrFlipped = kChrHead + "0 250 1 " + kNarrow;

TEST(Deckflip12, ConvertsAllThreeFilesAndBack) {
    host::TestMachine machine;
    // Lower-case names on disk: the program asks for PTEST.STR and finds ptest.str.
    machine.write_file("ptest.str", kStr);
    machine.write_file("PTest.lcd", kLcd);
    machine.write_file("PTEST.CHR", kChr);
    machine.input().push_text("x");
    machine.input().push_extended(0x3B);  // F1: its two codes are one keystroke
    machine.input().push_text(" ");
    EXPECT_EQ(machine.run(deckflip12, {"test"}), 0);
    EXPECT_EQ(machine.output(), kBanner + prompt("PKONV.STR") + keys({0, 116, 42}) +
                                    converted("PTEST.STR", "PKONV.STR") + prompt("PKONV.LCD") + keys({0, 105}) +
                                    converted("PTEST.LCD", "PKONV.LCD") + prompt("PKONV.CHR") + keys({238}) +
                                    converted("PTEST.CHR", "PKONV.CHR"));
    EXPECT_EQ(machine.read_file("PKONV.STR"), kStrFlipped);
    EXPECT_EQ(machine.read_file("PKONV.LCD"), kLcdFlipped);
    EXPECT_EQ(machine.read_file("PKONV.CHR"), kChrFlipped);

    // Converting the converted files gives back the sources; input has ended, and that is a key too.
    for (auto ext : {".STR", ".LCD", ".CHR"}) {
        machine.write_file(std::string("PBACK") + ext, machine.read_file(std::string("PKONV") + ext));
    }
    EXPECT_EQ(machine.run(deckflip12, {"BACK"}), 0);
    EXPECT_EQ(machine.read_file("PKONV.STR"), kStr);
    EXPECT_EQ(machine.read_file("PKONV.LCD"), kLcd);
    EXPECT_EQ(machine.read_file("PKONV.CHR"), kChr);
}

TEST(Deckflip12, MissingSourcesAreSkipped) {
    host::TestMachine machine;
    machine.write_file("PTEST.LCD", kLcd);
    EXPECT_EQ(machine.run(deckflip12, {"TEST", "ignored"}), 0);
    EXPECT_EQ(machine.output(), kBanner + missing("PTEST.STR") + prompt("PKONV.LCD") + keys({0, 105}) +
                                    converted("PTEST.LCD", "PKONV.LCD") + missing("PTEST.CHR"));
    EXPECT_EQ(machine.read_file("PKONV.LCD"), kLcdFlipped);
    EXPECT_FALSE(fs::exists(machine.dir() / "PKONV.STR"));
    EXPECT_FALSE(fs::exists(machine.dir() / "PKONV.CHR"));
}

TEST(Deckflip12, UsageWithoutArgument) {
    host::TestMachine machine;
    EXPECT_EQ(machine.run(deckflip12, {}), 1);
    EXPECT_EQ(machine.output(), "Korrekter Aufruf:\nDECKFLIP12 <Dateiname>\n");
}

TEST(Deckflip12, FormatErrorsNameTheDestinationAndEndWithOne) {
    struct Case {
        std::string file, bytes, after_prompt, written;
    } const cases[] = {
        {"PBAD.STR", "1 116 a\r\n1 zz\r\n", keys({116}) + "Datei PKONV.STR hat falsches Format !\n", "1 104 a\r\n"},
        {"PBAD.STR", "1 5" + std::string(400, 'x'), keys({5}) + "Datei PKONV.STR hat falsches Format !\n", ""},
        {"PBAD.LCD", "1 105 7 " + std::string(12, 'p'), keys({105}) + "Datei PKONV.LCD hat falsches Format ! 55\n",
         ""},
        {"PBAD.LCD", kLcd.substr(0, kLcd.size() - 1), keys({0, 105}) + "Datei PKONV.LCD hat falsches Format !\n",
         "0 0 0 RX1         "},
        {"PBAD.CHR", std::string("SET\0\0", 5), "Datei PKONV.CHR hat falsches Format !\n", ""},
    };
    for (auto const& c : cases) {
        host::TestMachine machine;
        machine.write_file(c.file, c.bytes);
        std::string ext = c.file.substr(5);
        std::string before;
        for (std::string e : {"STR", "LCD", "CHR"}) {
            if (e == ext) break;
            before += missing("PBAD." + e);
        }
        EXPECT_EQ(machine.run(deckflip12, {"bad"}), 1) << c.file;
        EXPECT_EQ(machine.output(), kBanner + before + prompt("PKONV." + ext) + c.after_prompt) << c.file;
        EXPECT_EQ(machine.read_file("PKONV." + ext), c.written) << c.file;
    }
}

TEST(Deckflip12, ADestinationThatCannotBeMadeDamagesNothing) {
    host::TestMachine machine;
    machine.write_file("PTEST.STR", kStr);
    machine.write_file("PTEST.LCD", kLcd);
    // PKONV.STR is a directory: it cannot be created, and what it holds stays.
    machine.write_file("pkonv.str/keep", "kept");
    // Converting PKONV itself would overwrite the source while it is read: refused.
    machine.write_file("PKONV.LCD", kLcd);
    EXPECT_EQ(machine.run(deckflip12, {"TEST"}), 0);
    EXPECT_EQ(machine.read_file("pkonv.str/keep"), "kept");
    EXPECT_EQ(machine.read_file("PKONV.LCD"), kLcdFlipped);

    host::TestMachine self;
    self.write_file("PKONV.LCD", kLcd);
    EXPECT_EQ(self.run(deckflip12, {"konv"}), 0);
    EXPECT_EQ(self.output(), kBanner + missing("PKONV.STR") + prompt("PKONV.LCD") +
                                 "Zieldatei PKONV.LCD kann nicht eroeffnet werden !\n" + missing("PKONV.CHR"));
    EXPECT_EQ(self.read_file("PKONV.LCD"), kLcd);
}

TEST(Deckflip12, RunsAsAProcessFromAPipe) {
    fs::path program = GLYPHDECK_PROGRAM;
    host::TestMachine machine;  // for its temporary directory
    machine.write_file("PTEST.STR", kStr);
    std::string command = "cd '" + machine.dir().string() + "' && printf 'x' | '" + program.string() + "' test";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, kBanner + prompt("PKONV.STR") + keys({0, 116, 42}) + converted("PTEST.STR", "PKONV.STR") +
                          missing("PTEST.LCD") + missing("PTEST.CHR"));
    EXPECT_EQ(machine.read_file("PKONV.STR"), kStrFlipped);
}

// The program on a real terminal: tmux runs it in the machine's directory and presses a key at each
// prompt (a function key for the second: its two codes are one keystroke).
TEST(Deckflip12, RunsOnATerminal) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    host::TestMachine machine;
    machine.write_file("PTEST.STR", kStr);
    machine.write_file("PTEST.LCD", kLcd);
    fs::path result = machine.dir() / "rc";
    std::string const socket = "deckflip12-test-" + std::to_string(getpid());
    std::string tmux = "tmux -L " + socket + " ";
    std::string script = "cd '" + machine.dir().string() + "' && '" + std::string(GLYPHDECK_PROGRAM) +
                         "' test; echo \\$? > rc; sleep 30";
    ASSERT_EQ(std::system((tmux + "new-session -d -x 80 -y 50 \"" + script + "\"").c_str()), 0);
    auto prompts = [&] {
        std::FILE* pipe = popen((tmux + "capture-pane -p -S -100").c_str(), "r");
        std::string text;
        char buffer[256];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
        pclose(pipe);
        std::size_t count = 0;
        for (auto at = text.find("Taste betaetigen"); at != std::string::npos;
             at = text.find("Taste betaetigen", at + 1)) {
            ++count;
        }
        return count;
    };
    // Waits for the program to reach each prompt; the bound only turns a hang into a failure.
    auto wait_for = [&](auto done) {
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < deadline) usleep(20'000);
        return done();
    };
    EXPECT_TRUE(wait_for([&] { return prompts() == 1; }));
    std::system((tmux + "send-keys x").c_str());
    EXPECT_TRUE(wait_for([&] { return prompts() == 2; }));
    std::system((tmux + "send-keys F5").c_str());
    EXPECT_TRUE(wait_for([&] { return fs::exists(result) && fs::file_size(result) > 0; }));
    EXPECT_EQ(machine.read_file("rc"), "0\n");
    EXPECT_EQ(machine.read_file("PKONV.STR"), kStrFlipped);
    EXPECT_EQ(machine.read_file("PKONV.LCD"), kLcdFlipped);
    // The server goes, and its socket with it.
    std::system((tmux + "kill-server; rm -f \"${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/" + socket + "\"").c_str());
}

}  // namespace
}  // namespace glyph::flip
