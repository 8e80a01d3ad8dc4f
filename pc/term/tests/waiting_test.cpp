// A program waiting for a person at a terminal: the virtual PC with its keys from a pseudo-terminal (the
// test plays the terminal emulator and the typist). The host sleeps while the program polls for a key,
// the program's clock follows the host's meanwhile, keys and Shift reach it at once, the screen is drawn
// while the program works, and the error hold waits for a key or its time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

// How often this thread has gone to sleep (its voluntary context switches): a host that sleeps on the
// terminal adds one per sleep, a host that spins adds none. A count, not a time: it says the same on a
// fast machine and on a slow or busy one.
long thread_sleeps() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Set by the PC's before-wait hook: the program is about to sleep on the user's input. A typist thread
// waits for it, so that it types into a wait the program is in, not one it has yet to reach.
class WaitSeen {
public:
    void attach(pc::VirtualPc& pc) {
        pc.set_before_wait([this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits until the hook has run more than `seen` times; the bound only turns a hang into a failure.
    bool after(int seen) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 120s, [&] { return count_ > seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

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
    long const sleeps_before = thread_sleeps();
    Time const virtual_start = m.pc.now();
    watch(m.pc, 1 * kSecond);
    auto const wall = Clock::now() - wall_start;
    auto const cpu = thread_cpu_time() - cpu_start;
    long const sleeps = thread_sleeps() - sleeps_before;
    // A second of the program's polling takes about a second of real time (the first kIdleSpan runs
    // ahead), slept through in steps of kIdleSleep: some 75 sleeps. A spinning host would sleep none.
    EXPECT_GE(wall, 1s - std::chrono::nanoseconds(pc::kIdleSpan) - 50ms);
    EXPECT_GE(sleeps, 10) << "the host did not sleep while the program polled";
    EXPECT_GE(m.pc.now() - virtual_start, 1 * kSecond);
    std::printf("one second of polling: %ld sleeps, %lld us of host CPU over %lld ms\n", sleeps,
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
    long const sleeps_before = thread_sleeps();
    Time const on_terminal = machine_waits(m.pc);
    long const sleeps = thread_sleeps() - sleeps_before;
    pc::ScriptedInput script;
    pc::DosFiles files;
    pc::CapturedOutput output;
    pc::VirtualPc scripted({}, files, script, output);
    EXPECT_EQ(on_terminal, machine_waits(scripted));
    EXPECT_GT(on_terminal - Time{}, 1 * kSecond) << "long enough that pacing would have shown";
    // Sleeping through that second would take some 75 sleeps; a stray one (a page brought in) may come.
    EXPECT_LE(sleeps, 5) << "the machine waits slept on the terminal";
}

TEST(WaitingForTheUser, AKeyAndAShiftReachTheWaitingProgramAtOnce) {
    TerminalMachine m;
    // A terminal with the kitty keyboard protocol, so that Shift alone is reported.
    std::thread terminal([&] {
        m.pty.received(60'000);
        m.pty.type("\x1B[?0u\x1B[?62;22c");
        m.pty.received(60'000);
        m.pty.type("\x1B[?31u\x1B[?62;22c");
    });
    ASSERT_TRUE(m.input.negotiate_keyboard_protocol(m.pty.device, 60s));
    terminal.join();

    struct Case {
        char const* what;
        char const* typed;
    };
    WaitSeen waits;
    waits.attach(m.pc);
    for (auto const& c : {Case{"the left Shift pressed", "\x1B[57441u"}, Case{"a key", "\x1B[97u"}}) {
        Clock::time_point typed_at;
        int waits_when_typed = 0;
        int const waits_before = waits.count();
        std::thread typist([&] {
            // Typed once the program has gone into its idle wait, whenever that is on this host.
            if (!waits.after(waits_before)) return;
            waits_when_typed = waits.count();
            typed_at = Clock::now();
            m.pty.type(c.typed);
        });
        Time const start = m.pc.now();
        watch(m.pc, 60 * kSecond);
        auto const seen_at = Clock::now();
        Time const watched = m.pc.now();
        typist.join();
        // The sleep the key came into ended with it: the program went on at that step or the next
        // (the key may come just as one step's sleep ends), not at the end of its minute.
        EXPECT_LT(watched - start, 60 * kSecond) << c.what << ": the watch ran out instead";
        EXPECT_LE(waits.count() - waits_when_typed, 1) << c.what;
        std::printf("%s seen after %lld us\n", c.what,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::microseconds>(seen_at - typed_at).count()));
        while (m.pc.dos_input_status()) m.pc.dos_read_char();
        m.pty.type("\x1B[57441;1:3u");  // Shift let go
        ASSERT_TRUE(m.pty.typed_arrived(12));
        for (int look = 0; look < 1000 && (shift_flags(m.pc) & 0x03) != 0; ++look) m.pc.dos_input_status();
        EXPECT_EQ(shift_flags(m.pc) & 0x03, 0) << "the Shift let go";
    }
}

TEST(WaitingForTheUser, TheScreenIsDrawnWhileTheProgramWorks) {
    TerminalMachine m;
    std::vector<Clock::time_point> drawn;
    m.pc.set_while_working([&] { drawn.push_back(Clock::now()); });
    auto const start = Clock::now();
    // Works until the screen has been drawn six times (the bound only turns a hang into a failure).
    while (drawn.size() < 6 && Clock::now() - start < 120s) m.pc.port_in(0x61);
    ASSERT_GE(drawn.size(), 6u) << "the screen is not drawn while the program works";
    auto const end = Clock::now();
    // The first at once, then never more often than the redraw interval: the PC looks at the host's
    // clock before each draw, and those looks lie between `start` and `end`, so six draws take at least
    // five intervals. (The hook's own time stamps come a little after the looks, by however long the
    // host took, so the gaps between them say nothing exact.) How much more seldom depends on the host.
    EXPECT_GE(end - start, 5 * pc::kWorkingRedrawInterval);
    auto longest = Clock::duration::zero();
    for (std::size_t i = 1; i < drawn.size(); ++i) longest = std::max(longest, drawn[i] - drawn[i - 1]);
    std::printf("drawn every %lld ms at the longest\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));
}

TEST(WaitingForTheUser, TheErrorHoldEndsAtAKeyOrItsTime) {
    TerminalMachine m;
    WaitSeen waits;
    waits.attach(m.pc);
    auto start = Clock::now();
    m.pc.hold_for_user(300 * kMillisecond);
    auto held = Clock::now() - start;
    EXPECT_GE(held, 300ms);
    EXPECT_FALSE(m.pc.dos_input_status());
    EXPECT_EQ(waits.count(), 1) << "the screen is drawn before the hold";
    std::printf("a hold of 300 ms took %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(held).count()));

    // A key typed into the hold ends it then, not at its time.
    std::thread typist([&] {
        if (waits.after(1)) m.pty.type("x");
    });
    Time const before_hold = m.pc.now();
    m.pc.hold_for_user(60 * kSecond);
    Time const after_hold = m.pc.now();
    typist.join();
    EXPECT_LT(after_hold - before_hold, 60 * kSecond) << "the hold ran its time out";
    ASSERT_TRUE(m.pc.dos_input_status()) << "the key stays for the program";
    EXPECT_EQ(m.pc.dos_read_char(), 'x');

    // With keys from a script nothing waits and no time passes.
    pc::ScriptedInput script;
    pc::DosFiles files;
    pc::CapturedOutput output;
    pc::VirtualPc scripted({}, files, script, output);
    Time const before = scripted.now();
    long const sleeps_before = thread_sleeps();
    scripted.hold_for_user(5 * kSecond);
    EXPECT_LE(thread_sleeps() - sleeps_before, 1) << "the hold slept";
    EXPECT_EQ(scripted.now(), before);
}

}  // namespace
}  // namespace glyph::term
