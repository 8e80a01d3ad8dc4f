// A program waiting for a person at a terminal: the virtual PC with its keys from a pseudo-terminal (the
// test plays the terminal emulator and the typist). The host sleeps while the program polls for a key,
// the program's clock follows the host's meanwhile, keys and Shift reach it at once, the screen is drawn
// while the program works, and the error hold waits for a key or its time.
#include <gtest/gtest.h>
#include <termios.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "pc/term/terminal_input.h"
#include "pc/virtual_pc.h"
#include "tests/pty.h"

namespace glyph::term {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::make_raw;
using testing::Pty;

std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// A machine whose keys come from the pseudo-terminal.
struct TerminalMachine {
    TerminalMachine() : input(pty.device), pc({}, files, input, output) { make_raw(pty.device); }
    Pty pty;
    TerminalInput input;
    pc::DosFiles files;
    pc::CapturedOutput output;
    pc::VirtualPc pc;
};

std::uint8_t shift_flags(pc::Pc& pc) { return pc.peek(pc::memory::kBiosDataSegment, pc::memory::kShiftFlags); }

// The idle loop of a program that watches the keystroke status and the Shift keys (as the editor's
// key-code entry does), for `span` of its own time; returns when a key or Shift comes.
void watch(pc::Pc& pc, Nanoseconds span) {
    Time const start = pc.now();
    while (!pc.dos_input_status() && (shift_flags(pc) & 0x03) == 0 && pc.now() - start < span) {
    }
}

TEST(WaitingForTheUser, TheHostSleepsAndTheClockFollowsIt) {
    TerminalMachine m;
    auto const wall_start = Clock::now();
    auto const cpu_start = thread_cpu_time();
    Time const virtual_start = m.pc.now();
    watch(m.pc, 1 * kSecond);
    auto const wall = Clock::now() - wall_start;
    auto const cpu = thread_cpu_time() - cpu_start;
    // A second of the program's polling takes about a second of real time (the first kIdleSpan runs
    // ahead), and the host sleeps through it: a spinning host would use all of it.
    EXPECT_GE(wall, 1s - std::chrono::nanoseconds(pc::kIdleSpan) - 50ms);
    EXPECT_LT(cpu, wall / 10) << "CPU " << cpu.count() / 1000 << " us over " << wall.count() / 1000 << " us";
    EXPECT_GE(m.pc.now() - virtual_start, 1 * kSecond);
    std::printf("one second of polling: %lld us of host CPU over %lld ms\n",
                static_cast<long long>(cpu.count() / 1000),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()));
}

// Machine waits poll the status too: the read-back's 2,560 polls in a row, the acknowledgement wait's
// thousands of polls with a short delay loop between. On a terminal they run in virtual time exactly as
// on scripted input: no sleep, the same clock at the end.
TEST(WaitingForTheUser, MachineWaitsDoNotSleep) {
    auto machine_waits = [](pc::Pc& pc) {
        for (int poll = 0; poll < 2560; ++poll) pc.bios_key_status();
        for (int poll = 0; poll < 16000; ++poll) {
            if (pc.dos_input_status()) break;
            pc.counted_loop(100);
        }
        return pc.now();
    };
    TerminalMachine m;
    auto const start = Clock::now();
    Time const on_terminal = machine_waits(m.pc);
    auto const took = Clock::now() - start;
    pc::ScriptedInput script;
    pc::DosFiles files;
    pc::CapturedOutput output;
    pc::VirtualPc scripted({}, files, script, output);
    EXPECT_EQ(on_terminal, machine_waits(scripted));
    EXPECT_GT(on_terminal - Time{}, 1 * kSecond) << "long enough that pacing would have shown";
    EXPECT_LT(took, 500ms);
}

TEST(WaitingForTheUser, AKeyAndAShiftReachTheWaitingProgramAtOnce) {
    TerminalMachine m;
    // A terminal with the kitty keyboard protocol, so that Shift alone is reported.
    std::thread terminal([&] {
        m.pty.received(1000);
        m.pty.type("\x1B[?0u\x1B[?62;22c");
        m.pty.received(1000);
        m.pty.type("\x1B[?31u\x1B[?62;22c");
    });
    ASSERT_TRUE(m.input.negotiate_keyboard_protocol(m.pty.device, 2000ms));
    terminal.join();

    struct Case {
        char const* what;
        char const* typed;
    };
    for (auto const& c : {Case{"the left Shift pressed", "\x1B[57441u"}, Case{"a key", "\x1B[97u"}}) {
        Clock::time_point typed_at;
        std::thread typist([&] {
            std::this_thread::sleep_for(400ms);  // the program is well into its idle wait
            typed_at = Clock::now();
            m.pty.type(c.typed);
        });
        watch(m.pc, 60 * kSecond);
        auto const seen_at = Clock::now();
        typist.join();
        auto const latency = std::chrono::duration_cast<std::chrono::microseconds>(seen_at - typed_at);
        EXPECT_LT(latency, 20ms) << c.what;
        std::printf("%s seen after %lld us\n", c.what, static_cast<long long>(latency.count()));
        while (m.pc.dos_input_status()) m.pc.dos_read_char();
        m.pty.type("\x1B[57441;1:3u");  // Shift let go
        std::this_thread::sleep_for(20ms);
        m.pc.dos_input_status();
        m.pc.dos_input_status();
    }
}

TEST(WaitingForTheUser, TheScreenIsDrawnWhileTheProgramWorks) {
    TerminalMachine m;
    std::vector<Clock::time_point> drawn;
    m.pc.set_while_working([&] { drawn.push_back(Clock::now()); });
    auto const start = Clock::now();
    while (Clock::now() - start < 300ms) m.pc.port_in(0x61);
    ASSERT_GE(drawn.size(), 4u);
    auto previous = start;
    for (auto t : drawn) {
        EXPECT_LT(t - previous, 60ms);
        previous = t;
    }
}

TEST(WaitingForTheUser, TheErrorHoldEndsAtAKeyOrItsTime) {
    TerminalMachine m;
    int drawn = 0;
    m.pc.set_before_wait([&] { ++drawn; });
    auto start = Clock::now();
    m.pc.hold_for_user(300 * kMillisecond);
    auto held = Clock::now() - start;
    EXPECT_GE(held, 300ms);
    EXPECT_LT(held, 600ms);
    EXPECT_EQ(drawn, 1) << "the screen is drawn before the hold";

    std::thread typist([&] {
        std::this_thread::sleep_for(100ms);
        m.pty.type("x");
    });
    start = Clock::now();
    m.pc.hold_for_user(5 * kSecond);
    held = Clock::now() - start;
    typist.join();
    EXPECT_LT(held, 1s);
    ASSERT_TRUE(m.pc.dos_input_status()) << "the key stays for the program";
    EXPECT_EQ(m.pc.dos_read_char(), 'x');

    // With keys from a script nothing waits and no time passes.
    pc::ScriptedInput script;
    pc::DosFiles files;
    pc::CapturedOutput output;
    pc::VirtualPc scripted({}, files, script, output);
    Time const before = scripted.now();
    start = Clock::now();
    scripted.hold_for_user(5 * kSecond);
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_EQ(scripted.now(), before);
}

}  // namespace
}  // namespace glyph::term
