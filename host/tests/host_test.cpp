// The shared main() as a user meets it: settings refused by name, the keyboard's state file kept across
// program runs and never overwritten when damaged, the link trace file, code page 437 at the boundary,
// and the programs on a terminal (a pseudo-terminal with the test as the terminal emulator and typist).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/state_file.h"
#include "host/host_encoding.h"
#include "host/live_state.h"
#include "pc/testing/process.h"
#include "pc/testing/temp_dir.h"

namespace {

using glyph::testkit::ProcessDirectory;
using glyph::testkit::ProcessResult;
using glyph::testkit::StandardError;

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
    for (Case const& c :
         {Case{"GLYPHDECK_MHZ=fast", "GLYPHDECK_MHZ"}, Case{"GLYPHDECK_MACHINE=XYZ", "GLYPHDECK_MACHINE"},
          Case{"GLYPHDECK_INTERFACE=ps2", "GLYPHDECK_INTERFACE"},
          Case{"GLYPHDECK_PC_LAYOUT=de", "GLYPHDECK_PC_LAYOUT"},
          Case{"GLYPHDECK_DISPLAY=plasma", "GLYPHDECK_DISPLAY"}, Case{"GLYPHDECK_MODEL=z", "GLYPHDECK_MODEL"},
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

// The end of a run writes both files as the keyboard stands, also when what the program's thread
// handed over last has not been written yet (no saver thread ran, or it had not got to it): a run that
// changed the keyboard is never taken for one that sent nothing.
TEST(Host, TheLastSaveWritesWhatWasHandedOverAndNotYetSaved) {
    for (bool const saver : {false, true}) {
        SCOPED_TRACE(saver ? "with the saver thread" : "without it");
        glyph::testkit::TempDir dir;
        auto const path = dir.path() / "keyboard.state";
        std::string error;
        ASSERT_TRUE(glyph::device::save_state(path, glyph::device::new_keyboard('a', ""), error)) << error;
        glyph::device::GlyphDeck keyboard(glyph::device::load_state(path).memory);
        glyph::host::LiveState live(keyboard, path, true);
        if (saver) live.start();
        glyph::Time t{glyph::kMillisecond};
        for (std::uint8_t byte : {0x1B, 0x43, 0x01}) {  // command mode on
            live.cable().receive_byte(t, glyph::cable::Path::Model30, byte);
            t.ns += glyph::kMillisecond;
        }
        live.idle();
        std::string state_error, log_error;
        ASSERT_TRUE(live.finish(glyph::host::LiveState::End::Run, state_error, log_error))
            << state_error << log_error;
        EXPECT_TRUE(glyph::device::load_state(path).memory.command_mode);
        std::string const log = glyph::testkit::read_file(glyph::device::log_path(path));
        EXPECT_NE(log.find(" 30 byte    1B\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" 30 command "), std::string::npos) << log;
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
    EXPECT_EQ(dir.read("trace.txt"),
              "1B 43 46 7D\n1B 43 01\n1B 43 41\n1B 43 02\n1B 43 02\n"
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

// A SIGTERM that is there before the program has even started (sent while it was being started: here
// pending and blocked across exec, so it is there at a known moment) ends the run as one sent at any
// other moment: at its first wait, before the long command file is carried out, or at the end of a
// usage error's run; saved, with the note, and the process killed by the signal.
TEST(Host, ASignalThatCameAtTheStartEndsTheRunAsAnyOther) {
    struct Case {
        char const* what;
        std::vector<std::string> args;
    };
    for (Case const& c : {Case{"a long command file", {"cmds.txt"}}, Case{"a usage error", {"zz"}}}) {
        SCOPED_TRACE(c.what);
        Directory dir;
        // 20,000 commands, the last one storing a string on level 0 of key 30.
        std::string lines;
        for (int i = 0; i < 19999; ++i)
            lines += "27 83 " + std::to_string(1 + i % 3) + " " + std::to_string(1 + i % 127) + " 1 65\n";
        dir.write("cmds.txt", lines + "27 83 0 30 1 48\n");
        std::string const err = (dir.path() / "err").string();
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
            int const in = ::open("/dev/null", O_RDONLY);
            int const out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            ::sigprocmask(SIG_BLOCK, &term, nullptr);
            ::raise(SIGTERM);  // pending until the program takes it
            glyph::testkit::exec_program(DECKPOKE, c.args, {"GLYPHDECK_DEVICE=" + dir.state().string()});
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::string const said = dir.read("err");
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << said;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_NE(said.find("deckpoke: ended by SIGTERM; the keyboard's memory is saved"), std::string::npos) << said;
        auto const state = dir.read("keyboard.state");
        EXPECT_NE(state.find("glyphdeck-keyboard-state"), std::string::npos) << "the keyboard saved";
        EXPECT_EQ(state.find("\nstring 0 30 "), std::string::npos) << "the command file's end never reached";
    }
}

// A program whose standard output is a pipe nobody reads is held in its first write (here the usage
// text, into a pipe filled before it started). A SIGTERM then still ends it, as the signal watcher ends
// any program that does not come to its next check.
TEST(Host, AProgramHeldByAPipeNobodyReadsStillEndsOnASignal) {
    Directory dir;
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    ASSERT_EQ(::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK), 0);
    char const block[4096] = {};
    while (::write(pipe_ends[1], block, sizeof block) > 0) {
    }
    ASSERT_EQ(errno, EAGAIN);
    ASSERT_EQ(::fcntl(pipe_ends[1], F_SETFL, 0), 0);
    std::string const err = (dir.path() / "err").string();
    pid_t const pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int const in = ::open("/dev/null", O_RDONLY);
        int const out = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(pipe_ends[1], 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
        glyph::testkit::exec_program(DECKPOKE, {"zz"}, {"GLYPHDECK_DEVICE=" + dir.state().string()});
    }
    ::close(pipe_ends[1]);
    // Until the program sits in its write of standard output (write(2) is call 1 on this machine).
    auto const bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    std::string const syscall = "/proc/" + std::to_string(pid) + "/syscall";
    auto writing = [&] { return glyph::testkit::read_file(syscall).starts_with("1 0x1 "); };
    while (!writing() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(writing()) << glyph::testkit::read_file(syscall);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ::close(pipe_ends[0]);
        FAIL() << "still held in its write two minutes after SIGTERM";
    }
    ::close(pipe_ends[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status) << ": " << dir.read("err");
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(Host, TheEditorNeedsATerminal) {
    Directory dir;
    auto result = dir.run(DECKEDIT, {});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_FALSE(result.output.empty());
}

// The usage error comes without a terminal too: the command line is checked before the terminal is
// taken over.
TEST(Host, TheEditorsUsageErrorNeedsNoTerminal) {
    Directory dir;
    std::filesystem::copy_file(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data/deckedit.par",
                               dir.path() / "deckedit.par", std::filesystem::copy_options::overwrite_existing);
    auto result = dir.run(DECKEDIT, {"zz"});
    EXPECT_EQ(result.exit_code, 1) << result.output;
    EXPECT_NE(result.output.find("'DECKEDIT (<"), std::string::npos) << result.output;
}

using glyph::host::argument_to_cp437;
using glyph::host::cp437_to_host;
using glyph::host::HostCharset;

TEST(HostEncoding, ArgumentsBecomeCodePage437AndOutputTheLocalesEncoding) {
    struct Case {
        char const* host;  // UTF-8
        char const* dos;   // code page 437
    };
    // clang-format off
    const Case kCases[] = {
        {"jn", "jn"},
        {"\xC3\xA4\xC3\xB6", "\x84\x94"},                         // äö
        {"Stra\xC3\x9F" "e \xC3\x84", "Stra\xE1" "e \x8E"},         // Straße Ä
        {"\xE2\x95\x94\xC2\xA0", "\xC9\xFF"},                    // ╔ and the no-break space
    };
    // clang-format on
    for (auto const& c : kCases) {
        EXPECT_EQ(argument_to_cp437(c.host, HostCharset::Utf8), c.dos) << c.host;
        EXPECT_EQ(cp437_to_host(c.dos, HostCharset::Utf8), c.host) << c.host;
        // Under C/POSIX both pass byte for byte.
        EXPECT_EQ(argument_to_cp437(c.host, HostCharset::Bytes), c.host);
        EXPECT_EQ(cp437_to_host(c.dos, HostCharset::Bytes), c.dos);
    }
    // A character the code page lacks is a question mark; a byte that is no UTF-8 is kept; control
    // codes keep their meaning on the way out.
    EXPECT_EQ(argument_to_cp437("\xE2\x82\xAC 5", HostCharset::Utf8), "? 5");   // €
    EXPECT_EQ(argument_to_cp437("M\xFCller", HostCharset::Utf8), "M\xFCller");  // Latin-1
    EXPECT_EQ(argument_to_cp437("\xE2\x98\xBA", HostCharset::Utf8), "?");       // ☺ is no character
    EXPECT_EQ(cp437_to_host("a\r\n\a\b", HostCharset::Utf8), "a\r\n\a\b");
}

// A program on a pseudo-terminal of `columns` x `rows`, as a user starts it from a shell: the test
// reads what it shows and types. The terminal answers no query.
class TerminalRun {
public:
    TerminalRun(std::filesystem::path const& dir, std::string const& program, std::vector<std::string> const& args,
                std::vector<std::string> const& environment, int columns = 80, int rows = 25) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        pid_ = ::forkpty(&emulator_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (::chdir(dir.c_str()) != 0) ::_exit(126);
            glyph::testkit::exec_program(program, args, environment);
        }
    }
    ~TerminalRun() {
        if (pid_ > 0 && exit_code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (emulator_ >= 0) ::close(emulator_);
    }
    void type(std::string const& bytes) { (void)!::write(emulator_, bytes.data(), bytes.size()); }
    // Reads until `text` was shown (true) or `timeout` passed (a bound that only turns a hang into a
    // failure).
    bool wait_for(std::string const& text, std::chrono::milliseconds timeout = std::chrono::minutes(2)) {
        auto const deadline = std::chrono::steady_clock::now() + timeout;
        while (shown_.find(text) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
        }
        return true;
    }
    // Reads to the end and returns the exit code.
    int finish() {
        while (read_some(120'000)) {
        }
        int status = 0;
        pid_t ended = 0;
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
            ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(pid_, SIGKILL);  // still running after minutes of silence
            ::waitpid(pid_, &status, 0);
            exit_code_ = 128;
            return exit_code_;
        }
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        return exit_code_;
    }
    std::string const& shown() const { return shown_; }

private:
    bool read_some(int timeout_ms) {
        pollfd descriptor{.fd = emulator_, .events = POLLIN, .revents = 0};
        if (::poll(&descriptor, 1, timeout_ms) <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(emulator_, buffer, sizeof buffer);
        if (n <= 0) return false;  // EIO: the program has ended and closed the terminal
        shown_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int emulator_ = -1;
    int exit_code_ = -1;
    std::string shown_;
};

TEST(HostOnATerminal, DeckaskAcceptsATypedUmlautGivenAsAnArgument) {
    Directory dir;
    TerminalRun run(dir.path(), DECKASK,
                    {"Gr\xC3\xB6\xC3\x9F"
                     "e?",
                     "\xC3\xA4\xC3\xB6"},
                    {"LANG=C.UTF-8"});
    // The question comes back in UTF-8 (code page 437 inside).
    ASSERT_TRUE(
        run.wait_for("Gr\xC3\xB6\xC3\x9F"
                     "e?"))
        << run.shown();
    run.type("x\xC3\xA4");  // x is no answer; ä is the first letter: yes
    EXPECT_EQ(run.finish(), 1) << run.shown();
    EXPECT_NE(run.shown().find("\xC3\xA4\r\n"), std::string::npos) << run.shown();

    // Under the C locale the bytes pass as they are, both ways.
    TerminalRun plain(dir.path(), DECKASK,
                      {"Gr\xC3\xB6\xC3\x9F"
                       "e?",
                       "jn"},
                      {"LANG=C", "LC_ALL=C"});
    ASSERT_TRUE(
        plain.wait_for("Gr\xC3\xB6\xC3\x9F"
                       "e?"))
        << plain.shown();
    plain.type("n");
    EXPECT_EQ(plain.finish(), 0) << plain.shown();
}

TEST(HostOnATerminal, TheEditorsUsageErrorComesAtOnce) {
    Directory dir;
    std::filesystem::copy_file(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data/deckedit.par",
                               dir.path() / "deckedit.par");
    auto const start = std::chrono::steady_clock::now();
    TerminalRun run(dir.path(), DECKEDIT, {"zz"},
                    {"LANG=C.UTF-8", "TERM=xterm", "GLYPHDECK_DEVICE=" + dir.state().string()});
    EXPECT_EQ(run.finish(), 1) << run.shown();
    auto const took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(run.shown().find("'DECKEDIT (<"), std::string::npos) << run.shown();
    // Nothing was asked of the terminal (its answer would take up to half a second to time out).
    EXPECT_EQ(run.shown().find("\x1B[?u"), std::string::npos) << run.shown();
    std::printf("deckedit zz on a terminal: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

TEST(HostOnATerminal, TheEditorRefusesATerminalItCannotDrive) {
    Directory dir;
    TerminalRun run(dir.path(), DECKEDIT, {}, {"TERM=dumb", "GLYPHDECK_DEVICE=" + dir.state().string()});
    EXPECT_EQ(run.finish(), 2) << run.shown();
    EXPECT_NE(run.shown().find("deckedit: TERM=dumb names a terminal without ANSI cursor addressing"),
              std::string::npos)
        << run.shown();
    EXPECT_EQ(run.shown().find("\x1B["), std::string::npos) << "nothing was drawn: " << run.shown();
}

TEST(HostOnATerminal, TheShellPromptStartsOnALineOfItsOwn) {
    Directory dir;
    // DECKPOKE's banner ends in the middle of a line: a line end follows on a terminal, as the DOS shell
    // printed one before its prompt; into a pipe the output stays as the program wrote it.
    auto piped = dir.run(DECKPOKE, {"27", "67", "70", "124"});
    ASSERT_EQ(piped.exit_code, 0) << piped.output;
    EXPECT_EQ(piped.output.substr(piped.output.size() - 3), "1) ") << piped.output;
    std::vector<std::string> const environment = {"GLYPHDECK_DEVICE=" + dir.state().string()};
    TerminalRun shown(dir.path(), DECKPOKE, {"27", "67", "70", "124"}, environment);
    ASSERT_EQ(shown.finish(), 0) << shown.shown();
    ASSERT_GE(shown.shown().size(), 5u);
    EXPECT_EQ(shown.shown().substr(shown.shown().size() - 5), "1) \r\n") << shown.shown();
    // Output that ends its line gets no second line end.
    TerminalRun usage(dir.path(), DECKPOKE, {}, environment);
    EXPECT_EQ(usage.finish(), 1);
    EXPECT_EQ(usage.shown().find("\r\n\r\n", usage.shown().size() - 4), std::string::npos) << usage.shown();
}

}  // namespace
