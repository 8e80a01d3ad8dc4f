// The fast waits change nothing a user or the keyboard can see: every program below runs twice on the
// same machine, once with every poll made (literal waits) and once with the fast waits, and the two runs
// must agree on everything observable: exit code, standard output, the link trace, the keyboard's log
// with its time stamps, the keyboard's memory, the screen and the virtual time at the end. Each path
// (XT, AT, Model 30) runs the loaders, the editor's read-back and the waits that run out (faults, no
// keyboard on the cable).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/full_keyboard.h"
#include "device/glyph_deck.h"
#include "editor/workbench/workbenches.h"
#include "host/test_kit.h"
#include "link/link.h"
#include "loaders/programs.h"
#include "pc/cable.h"
#include "pc/user_io/user_io.h"

namespace glyph {
namespace {

using PathCase = host::MachineRow;
// The XT at 4.77, 24 and 28 MHz too: clocks whose cycles are not a whole number of nanoseconds; and at
// 10 and 20 MHz, speed class 4's timing.
const PathCase kPaths[] = {host::machine_row(host::Path::Xt),   host::machine_row(host::Path::Xt477),
                           host::machine_row(host::Path::Xt10), host::machine_row(host::Path::Xt20),
                           host::machine_row(host::Path::Xt24), host::machine_row(host::Path::Xt28),
                           host::machine_row(host::Path::At),   host::machine_row(host::Path::Model30)};

// The first `records` records of the full keyboard's string file, and `pictures` of its pictograms.
std::string some_strings(int board_type, int records) {
    std::string all = bench::full_string_file(board_type), out;
    std::size_t at = 0;
    for (int line = 0; line <= records && at < all.size(); ++line) {
        std::size_t end = all.find('\n', at);
        out += all.substr(at, end + 1 - at);
        at = end + 1;
    }
    return out;
}
std::string some_pictures(char model, int board_type, int records) {
    std::string all = bench::full_picto_file(model, board_type);
    // The header, then records of "l k t " and 12 or 20 bytes: cut after `records` of them by parsing.
    std::size_t at = 6 + 12;
    for (int n = 0; n < records && at < all.size(); ++n) {
        int type = 0;
        std::size_t fields = at;
        for (int blanks = 0; blanks < 3; ++fields)
            if (all[fields] == ' ') ++blanks;
        type = all[fields - 2] - '0';
        at = fields + (type == 2 ? 20 : 12);
    }
    return all.substr(0, at);
}

struct Observed {
    int code = -1;
    std::string output;
    std::vector<std::vector<std::uint8_t>> trace;
    std::vector<std::string> log;
    std::vector<std::uint8_t> screen;
    bool same_memory_as_first = false;
    Nanoseconds end = 0;
};

struct Scenario {
    std::string name;
    char model = 'a';
    bool keyboard = true;
    std::function<void(host::TestMachine&)> setup;
    std::function<int(host::TestMachine&)> run;
    std::string log_mark = {};  // a text some entry of the keyboard's log holds: the scenario did its work
};

// The keyboard behind the cable's defaults where it promises something about its timer: the PC asks it
// for its timer after every call that may move it.
class AskedKeyboard final : public cable::Keyboard {
public:
    explicit AskedKeyboard(device::GlyphDeck& keyboard) : keyboard_(keyboard) {
        keep_output_changes(keyboard.output_changes());
    }
    void clock_line(Time t, cable::ClockLevel level) override { keyboard_.clock_line(t, level); }
    void clock_edges(std::span<cable::ClockEdge const> edges) override { keyboard_.clock_edges(edges); }
    void receive_byte(Time t, cable::Path path, std::uint8_t byte) override { keyboard_.receive_byte(t, path, byte); }
    void advance(Time now) override { keyboard_.advance(now); }
    Time idle_through() const override { return keyboard_.idle_through(); }
    std::optional<Time> next_output_time() override { return keyboard_.next_output_time(); }
    std::uint8_t take_output(Time now) override { return keyboard_.take_output(now); }

private:
    device::GlyphDeck& keyboard_;
};

// `asked`: the keyboard attached as an AskedKeyboard.
Observed observe(PathCase const& path, Scenario const& scenario, bool literal, device::Memory* memory,
                 bool asked = false) {
    host::TestMachine machine(host::machine_config(path, scenario.model, scenario.keyboard));
    machine.pc().set_literal_waits(literal);
    AskedKeyboard asked_keyboard(machine.keyboard());
    if (asked && scenario.keyboard) machine.pc().attach_keyboard(&asked_keyboard);
    std::string const def = host::clock_setting(path.path);
    machine.write_file("deckedit.def", def);
    if (scenario.setup) scenario.setup(machine);
    machine.write_file("deckedit.def", def);  // the editor's data files bring one of their own
    Observed o;
    o.code = scenario.run(machine);
    o.output = machine.output();
    o.trace = machine.trace();
    for (auto const& e : machine.keyboard().log().entries()) o.log.push_back(device::format_entry(e));
    auto screen = machine.pc().video_memory();
    o.screen.assign(screen.begin(), screen.end());
    o.end = machine.pc().now().ns;
    if (memory->strings.empty() && memory->bitmaps.empty()) {
        *memory = machine.keyboard().memory();
        o.same_memory_as_first = true;
    } else {
        o.same_memory_as_first = machine.keyboard().memory() == *memory;
    }
    return o;
}

// `asked`: the fast run against the keyboard asked for its timer after every call that may move it
// (AskedKeyboard) rather than the literal waits.
void expect_same(PathCase const& path, Scenario const& scenario, bool asked = false) {
    SCOPED_TRACE(std::string(path.name) + ": " + scenario.name + (asked ? " (keyboard asked)" : ""));
    device::Memory memory;
    Observed literal = observe(path, scenario, !asked, &memory, asked);
    Observed fast = observe(path, scenario, false, &memory);
    EXPECT_EQ(fast.code, literal.code);
    EXPECT_EQ(fast.output, literal.output);
    EXPECT_EQ(fast.trace, literal.trace);
    // The first entry that differs, with the one before it.
    for (std::size_t i = 0; i < std::min(fast.log.size(), literal.log.size()); ++i) {
        if (fast.log[i] == literal.log[i]) continue;
        for (std::size_t j = i > 12 ? i - 12 : 0; j < i; ++j) ADD_FAILURE() << "  " << literal.log[j];
        ADD_FAILURE() << "log entry " << i << ": literal " << literal.log[i] << ", fast " << fast.log[i] << " (after "
                      << (i > 0 ? literal.log[i - 1] : "") << ")";
        break;
    }
    EXPECT_EQ(fast.log.size(), literal.log.size());
    EXPECT_TRUE(fast.same_memory_as_first);
    EXPECT_EQ(fast.screen, literal.screen);
    EXPECT_EQ(fast.end, literal.end);
    // The scenario did something: the keyboard heard from the PC, or there was none to hear.
    if (scenario.keyboard) {
        EXPECT_FALSE(literal.log.empty());
    }
    if (!scenario.log_mark.empty()) {
        bool marked = false;
        for (auto const& line : literal.log) marked = marked || line.find(scenario.log_mark) != std::string::npos;
        EXPECT_TRUE(marked) << "no log entry holds \"" << scenario.log_mark << "\"";
    }
}

std::vector<Scenario> scenarios() {
    std::vector<Scenario> list;
    list.push_back({"DECKLOAD strings and pictograms", 'a', true,
                    [](host::TestMachine& m) {
                        m.write_file("PFULL.STR", some_strings(1, 4));
                        m.write_file("PFULL.LCD", some_pictures('a', 1, 4));
                    },
                    [](host::TestMachine& m) {
                        return m.run(loaders::deckload, {"us", "FULL", "FULL"});
                    },
                    "string level 0 key 4"});
    list.push_back({"DECKMIME on board type 4", 'k', true,
                    [](host::TestMachine& m) {
                        m.write_file("PMIME.STR", some_strings(4, 3));
                        m.write_file("PMIME.LCD", some_pictures('k', 4, 3));
                    },
                    [](host::TestMachine& m) {
                        return m.run(loaders::deckmime, {"gr", "MIME", "MIME"});
                    },
                    "string level 0 key 3"});
    // A reset that does not end for a minute: the acknowledgement requests run out, one after the other.
    list.push_back({"DECKLOAD with a keyboard slow to come back from its reset", 'a', true,
                    [](host::TestMachine& m) {
                        m.keyboard().faults().slow_reset = 60 * kSecond;
                        m.write_file("PFULL.STR", some_strings(1, 1));
                    },
                    [](host::TestMachine& m) {
                        return m.run(loaders::deckload, {"us", "FULL"});
                    }});
    // Nothing on the cable: every wait runs to its limit.
    list.push_back({"DECKLOAD without a keyboard", 'a', false, {}, [](host::TestMachine& m) {
                        return m.run(loaders::deckload, {"us"});
                    }});
    // The editor reads two strings back through INT 16h polls and then waits on the user's keys.
    list.push_back({"DECKEDIT read-back", 'a', true,
                    [](host::TestMachine& m) {
                        for (auto const& entry : std::filesystem::directory_iterator(
                                 std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data")) {
                            // The machine's own deckedit.def names its clock.
                            if (entry.is_regular_file() && entry.path().filename() != "deckedit.def")
                                std::filesystem::copy_file(entry.path(), m.dir() / entry.path().filename(),
                                                           std::filesystem::copy_options::overwrite_existing);
                        }
                        m.write_file("PFULL.STR", some_strings(1, 2));
                        m.run(loaders::deckload, {"us", "FULL"});
                        m.pc().set_console_on_screen(true);
                        Time t = m.pc().now() + 20 * kSecond;
                        m.input().push_key(pc::us_keystroke_for('t'), t);
                        m.input().push_key(pc::us_keystroke_for('n'), t + kSecond);
                        m.input().push_key(pc::us_keystroke_for('\r'), t + 2 * kSecond);
                        m.input().push_key(pc::us_keystroke_for('\x1B'), t + 3600 * kSecond);
                        m.input().push_end(t + 3601 * kSecond);
                    },
                    [](host::TestMachine& m) { return m.run(editor::deckedit, {}); }, "typing "});
    return list;
}

TEST(FastWaits, ChangeNothingObservableOnAnyPath) {
    for (auto const& path : kPaths) {
        for (auto const& scenario : scenarios()) expect_same(path, scenario);
    }
}

// The PC leaves out asking the keyboard for its timer after a byte given or taken while the timer stands
// at the end of time, where the keyboard says its byte calls leave it there: asking every time changes
// nothing.
TEST(FastWaits, LeavingOutTheKeyboardsTimerChangesNothingOnAnyPath) {
    for (auto const& path : kPaths) {
        for (auto const& scenario : scenarios()) expect_same(path, scenario, true);
    }
}

TEST(FastWaits, AtStuckInputBufferRunsEveryWaitOut) {
    Scenario scenario{"DECKLOAD with a stuck 8042", 'a', true,
                      [](host::TestMachine& m) { m.pc().set_fault_stuck_input_buffer(true); },
                      [](host::TestMachine& m) { return m.run(loaders::deckload, {"us"}); }};
    // The keyboard hears nothing here: compare without that check.
    device::Memory memory;
    PathCase const& at = host::machine_row(host::Path::At);
    Observed literal = observe(at, scenario, true, &memory);
    Observed fast = observe(at, scenario, false, &memory);
    EXPECT_EQ(fast.code, literal.code);
    EXPECT_EQ(fast.output, literal.output);
    EXPECT_EQ(fast.trace, literal.trace);
    EXPECT_EQ(fast.log, literal.log);
    EXPECT_EQ(fast.end, literal.end);
}

}  // namespace
}  // namespace glyph

namespace glyph {
namespace {

// The host's check runs inside the waits, and Ctrl-Break from the host ends a program that waits for a
// keyboard that never comes back from its reset, at its next console operation.
TEST(FastWaits, TheHostsCheckRunsInsideWaitsAndCanBreak) {
    host::TestMachineConfig config;
    config.model = 'k';
    host::TestMachine machine(config);
    machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\r\n");
    machine.keyboard().faults().slow_reset = 1'000'000 * kSecond;
    int calls = 0;
    machine.pc().set_host_check([&] {
        if (++calls == 1) machine.pc().request_break();
    });
    int code = machine.run(loaders::deckmime, {"gr"});
    EXPECT_GE(calls, 1);
    EXPECT_EQ(code, 1);
    std::string const out = machine.output();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "^C\r\n");
}

}  // namespace
}  // namespace glyph

namespace glyph {
namespace {

// DECKMIME waits for a board-type-4 keyboard whose reset never ends: the user's Ctrl-Break, a minute of
// virtual time in, is seen in that wait and ends the program there (and, with the fast waits, at once
// on the host: the wait goes straight to the key).
TEST(FastWaits, CtrlBreakEndsTheWaitForAResetThatNeverEnds) {
    host::TestMachineConfig config;
    config.model = 'k';
    host::TestMachine machine(config);
    machine.write_file("deckedit.def", "TAKTFREQUENZ = 8\r\n");
    machine.keyboard().faults().slow_reset = 1'000'000 * kSecond;
    machine.input().push_break(Time{60 * kSecond});
    int code = machine.run(loaders::deckmime, {"gr"});
    EXPECT_EQ(code, 1);
    std::string const out = machine.output();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out.substr(out.size() - 4), "^C\r\n");
    EXPECT_GE(machine.pc().now(), Time{60 * kSecond});
    EXPECT_LT(machine.pc().now(), Time{61 * kSecond});
}

}  // namespace
}  // namespace glyph

namespace glyph {
namespace {

// The PC asks the keyboard for its next byte only when the keyboard's count of changes moved: a key
// pressed on the keyboard between two steps of a program arrives at the same step, with the same
// keystroke, as the same key pressed before the program began, on every path.
TEST(FastWaits, AKeyPressedBetweenTwoStepsArrivesAsOnePressedBefore) {
    struct Arrival {
        Nanoseconds at = -1;
        pc::KeystrokeWord word = 0;
    };
    for (auto const& path : kPaths) {
        auto arrival = [&path](bool between) {
            host::TestMachineConfig config;
            config.machine.model_byte = path.model_byte;
            config.machine.clock_khz = path.clock_khz;
            host::TestMachine machine(config);
            Time const pressed = machine.pc().now() + 5 * kMillisecond;
            constexpr std::uint8_t kKeyA = 30;
            if (!between) machine.keyboard().press_physical_key(pressed, kKeyA);
            for (int step = 0; step < 1'000'000; ++step) {
                // Well before the key's time: the PC has made its steps with nothing on the way.
                if (between && step == 10) machine.keyboard().press_physical_key(pressed, kKeyA);
                machine.pc().no_operations(10);
                if (auto word = machine.pc().bios_key_status()) return Arrival{machine.pc().now().ns, *word};
            }
            return Arrival{};
        };
        SCOPED_TRACE(path.name);
        Arrival before = arrival(false), between = arrival(true);
        ASSERT_GE(before.at, 0);
        EXPECT_EQ(before.word & 0xFF, 'a');
        EXPECT_EQ(between.at, before.at);
        EXPECT_EQ(between.word, before.word);
    }
}

// What a run that sends bytes while a key falls due leaves: the time and the key status after each
// byte, and the keyboard's log.
struct Seen {
    std::vector<std::pair<Nanoseconds, int>> after_bytes;
    std::vector<std::pair<Nanoseconds, std::string>> log;
    bool operator==(Seen const&) const = default;
};

// A machine of `path`, with the fast or the literal waits, whose keyboard has key A pressed `due` after
// its start.
std::unique_ptr<host::TestMachine> machine_with_key_due(host::MachineRow const& path, bool literal, Nanoseconds due) {
    host::TestMachineConfig config;
    config.machine.model_byte = path.model_byte;
    config.machine.clock_khz = path.clock_khz;
    auto machine = std::make_unique<host::TestMachine>(config);
    machine->pc().set_literal_waits(literal);
    constexpr std::uint8_t kKeyA = 30;
    machine->keyboard().press_physical_key(machine->pc().now() + due, kKeyA);
    return machine;
}

// A key whose scan code falls due while the link clocks bytes out on the XT arrives at the same step,
// with the same log, with the fast waits as with the single calls: its time stepped across a byte's
// length puts it in every step of the sequence, before the receiver is held clear and after it opens.
TEST(FastWaits, AKeyDueWhileXtBytesGoOutArrivesAtTheSameStep) {
    int came = 0;
    for (host::Path p : {host::Path::Xt477, host::Path::Xt, host::Path::Xt10, host::Path::Xt20, host::Path::Xt24,
                         host::Path::Xt28}) {
        host::MachineRow const& path = host::machine_row(p);
        SCOPED_TRACE(path.name);
        for (int offset = 0; offset < 90 && !HasFailure(); ++offset) {
            auto run = [&](bool literal) {
                auto owned = machine_with_key_due(path, literal, offset * 7 * kMicrosecond);
                host::TestMachine& machine = *owned;
                link::LinkState state{.machine_class = link::MachineClass::Xt, .speed_class = path.speed_class};
                Seen seen;
                for (int b = 0; b < 6; ++b) {
                    link::xt_send_byte(machine.pc(), state, static_cast<std::uint8_t>(0x3C + 17 * b));
                    auto word = machine.pc().bios_key_status();
                    seen.after_bytes.emplace_back(machine.pc().now().ns, word ? *word : -1);
                }
                for (auto const& e : machine.keyboard().log().entries()) seen.log.emplace_back(e.time.ns, e.text);
                return seen;
            };
            Seen literal = run(true), fast = run(false);
            EXPECT_EQ(fast, literal) << "key due " << offset * 7 << " us after the start";
            // A scan code that reaches the latch while a byte goes out is cleared with it, as on the
            // machine: the key comes only when its bytes meet the receiver open between two bytes.
            came += literal.after_bytes.back().second != -1;
        }
    }
    EXPECT_GT(came, 10);
}

// The same on the AT and the Model 30, for a byte through the 8042 with the wait for its answer
// (Pc::answered_write) and a byte through the class-3 interface with its handshake
// (Pc::handshake_write): a key due at every step of the first byte's first microseconds (on the AT:
// interrupts off, the flags read and written, the status, the byte, interrupts on) and across the
// frames and the keyboard's answers arrives at the same step, with the same log, with the fast waits
// as with the single calls.
TEST(FastWaits, AKeyDueWhileAtOrModel30BytesGoOutArrivesAtTheSameStep) {
    std::vector<Nanoseconds> dues;
    for (int step = 0; step < 48; ++step) dues.push_back(step * 125);  // a cycle at 8 MHz
    for (int step = 0; step < 40; ++step) dues.push_back(6 * kMicrosecond + step * 37 * kMicrosecond);
    for (auto [p, machine_class] : {std::pair{host::Path::At, link::MachineClass::At},
                                    std::pair{host::Path::Model30, link::MachineClass::Model30}}) {
        host::MachineRow const& path = host::machine_row(p);
        SCOPED_TRACE(path.name);
        int came = 0;
        for (Nanoseconds due : dues) {
            auto run = [&](bool literal) {
                auto owned = machine_with_key_due(path, literal, due);
                host::TestMachine& machine = *owned;
                link::Link link{.pc = machine.pc(),
                                .client = link::Client::Deckload,
                                .machine_class = machine_class,
                                .speed_class = path.speed_class};
                Seen seen;
                for (int b = 0; b < 4; ++b) {
                    // One byte each time, 0xE0 and up among them (two bytes on the path).
                    link::send_sequence(link, {static_cast<std::uint8_t>(0x3C + 0x41 * b)});
                    auto word = machine.pc().bios_key_status();
                    seen.after_bytes.emplace_back(machine.pc().now().ns, word ? *word : -1);
                }
                for (auto const& e : machine.keyboard().log().entries()) seen.log.emplace_back(e.time.ns, e.text);
                return seen;
            };
            Seen literal = run(true), fast = run(false);
            EXPECT_EQ(fast, literal) << "key due " << due << " ns after the start";
            came += literal.after_bytes.back().second != -1;
            if (HasFailure()) break;
        }
        EXPECT_GT(came, 10);
    }
}

// On the AT the wait for a byte's answer goes straight from the frame's end to the keyboard's answer,
// counting the flag word's polls between them; on the Model 30 the handshake's waits go straight to the
// reads that reach its drop and the frame's end. Where in a poll those fall follows from the clock (the
// frame and the keyboard's answer take a fixed time, a poll a fixed number of cycles): at clocks from 6
// to 25 MHz the AT's answer falls in a poll's low byte and in its high byte, and on both paths every byte
// ends at the same time, with the same log, as with every poll made.
TEST(FastWaits, AtAndModel30BytesAtManyClocksEndTheirWaitsAtTheSameTime) {
    for (auto [model_byte, machine_class] : {std::pair{std::uint8_t{0xFC}, link::MachineClass::At},
                                             std::pair{std::uint8_t{0xFA}, link::MachineClass::Model30}}) {
        for (std::uint32_t mhz = 6; mhz <= 25 && !HasFailure(); ++mhz) {
            auto run = [&](bool literal) {
                host::TestMachineConfig config;
                config.machine.model_byte = model_byte;
                config.machine.clock_khz = mhz * 1000;
                host::TestMachine machine(config);
                machine.pc().set_literal_waits(literal);
                link::Link link{.pc = machine.pc(),
                                .client = link::Client::Deckload,
                                .machine_class = machine_class,
                                .speed_class = 4};
                Seen seen;
                for (int b = 0; b < 6; ++b) {
                    link::send_sequence(link, {static_cast<std::uint8_t>(0x21 + 0x13 * b)});
                    seen.after_bytes.emplace_back(machine.pc().now().ns, 0);
                }
                for (auto const& e : machine.keyboard().log().entries()) seen.log.emplace_back(e.time.ns, e.text);
                return seen;
            };
            Seen literal = run(true), fast = run(false);
            EXPECT_EQ(fast, literal) << "machine " << int{model_byte} << " at " << mhz << " MHz";
        }
    }
}

// The wait for an AT byte's answer takes whatever the keyboard answers through the same calls: RESEND in
// place of the acknowledgement (the attempt ends at once), nothing at all (its polls run out), or both
// in a row; at 8 and 25 MHz (the answer falls elsewhere in a poll), each byte ends at the same time,
// with the same log, as with every poll made.
TEST(FastWaits, AtBytesAnsweredWithResendOrNotAtAllEndTheirWaitsAtTheSameTime) {
    struct FaultCase {
        char const* name;
        int no_ack_bytes;
        int resend_bytes;
    };
    constexpr FaultCase kFaults[] = {{"RESEND", 0, 3}, {"no answer", 2, 0}, {"both", 2, 2}, {"always RESEND", 0, -1}};
    for (std::uint32_t mhz : {8u, 25u}) {
        for (FaultCase const& fault : kFaults) {
            auto run = [&](bool literal) {
                host::TestMachineConfig config;
                config.machine.model_byte = 0xFC;
                config.machine.clock_khz = mhz * 1000;
                host::TestMachine machine(config);
                machine.pc().set_literal_waits(literal);
                machine.keyboard().faults().no_ack_bytes = fault.no_ack_bytes;
                machine.keyboard().faults().resend_bytes = fault.resend_bytes;
                link::Link link{.pc = machine.pc(),
                                .client = link::Client::Deckload,
                                .machine_class = link::MachineClass::At,
                                .speed_class = 4};
                Seen seen;
                for (int b = 0; b < 4; ++b) {
                    link::send_sequence(link, {static_cast<std::uint8_t>(0x21 + 0x13 * b)});
                    seen.after_bytes.emplace_back(machine.pc().now().ns, machine.pc().peek(0x40, 0x97));
                }
                for (auto const& e : machine.keyboard().log().entries()) seen.log.emplace_back(e.time.ns, e.text);
                return seen;
            };
            Seen literal = run(true), fast = run(false);
            EXPECT_EQ(fast, literal) << fault.name << " at " << mhz << " MHz";
            EXPECT_FALSE(literal.log.empty());
        }
    }
}

}  // namespace
}  // namespace glyph
