// The bridge to a real keyboard's port, against a stand-in port.
//
// The stand-in speaks the byte protocol of the kernel's raw PS/2 port (serio_raw) over a socket pair and
// keeps the kernel's rules: at most 32 bytes a write, 63 bytes queued for reading and later ones lost, no
// flags, a write that fails with EIO when told, ENODEV and a hang-up once the port is closed. Behind it
// sits the emulated keyboard (or a standard keyboard that answers RESEND to everything but its own
// commands), which answers after the port's frame, a latency and a jitter of the test's choosing. It
// runs on its own clock, moved only by the bridge's waits, so no run depends on the host's speed.
//
// The oracle is the direct run: every program that drives the keyboard leaves the same link trace, exit
// code, output and keyboard memory through the bridge as with the emulated keyboard on the cable, with
// every answer latency from 0 to 15 ms.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/glyph_deck.h"
#include "device/state_file.h"
#include "editor/workbench/workbenches.h"
#include "font/font.h"
#include "host/cable_bridge.h"
#include "host/test_kit.h"
#include "loaders/programs.h"
#include "pc/hw/kbc_8042.h"
#include "pc/testing/hex.h"
#include "pc/user_io/user_io.h"
#include "poke/poke.h"

namespace glyph::host {
namespace {

using testkit::hex;

class StandInPort final : public PortIo {
public:
    enum class Keyboard { GlyphDeck, Standard };
    struct Rules {
        Keyboard keyboard = Keyboard::GlyphDeck;
        Nanoseconds latency = 0;      // added to every byte the keyboard sends
        Nanoseconds jitter = 0;       // and up to this much more, from a fixed sequence
        int eio_at_write = 0;         // that write fails with EIO (0: none)
        int short_at_write = 0;       // that write takes nothing
        int close_after_writes = 0;   // the port is gone after that many writes (0: never)
        int flood_at_write = 0;       // after that write the keyboard sends 70 bytes at once
    };

    StandInPort(Rules rules, device::GlyphDeck* keyboard) : rules_(rules), keyboard_(keyboard) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) throw std::runtime_error("socketpair");
        bridge_end_ = fds[0], kernel_end_ = fds[1];
    }
    ~StandInPort() override {
        ::close(bridge_end_);
        ::close(kernel_end_);
    }

    Nanoseconds now() override { return now_; }

    Ready wait(Nanoseconds until) override {
        if (gone_) return Ready::Gone;
        if (unread() > 0) return Ready::Readable;
        pull_keyboard(until);
        if (!pending_.empty() && pending_.front().first <= until) {
            now_ = std::max(now_, pending_.front().first);
            deliver();
            return Ready::Readable;
        }
        now_ = std::max(now_, until);
        return Ready::Timeout;
    }

    long write(std::span<std::uint8_t const> bytes) override {
        if (gone_) return -ENODEV;
        ++writes_;
        if (writes_ == rules_.eio_at_write) return -EIO;
        if (writes_ == rules_.short_at_write) return 0;
        std::size_t const n = std::min<std::size_t>(bytes.size(), kMostAWrite);
        if (::write(bridge_end_, bytes.data(), n) != static_cast<ssize_t>(n)) return -EIO;
        // The kernel's side: each byte reaches the keyboard after the host 8042's frame.
        std::uint8_t got[kMostAWrite];
        ssize_t taken = ::read(kernel_end_, got, sizeof got);
        for (ssize_t i = 0; i < taken; ++i) {
            Time const at{now_ + pc::hw::kAtFrame};
            written_at_.push_back(now_);
            if (keyboard_ != nullptr && rules_.keyboard == Keyboard::GlyphDeck) {
                keyboard_->receive_byte(at, cable::Path::At, got[i]);
            } else {
                standard_answer(at.ns, got[i]);
            }
        }
        if (writes_ == rules_.flood_at_write)
            for (int i = 0; i < 70; ++i) pending_.emplace_back(now_, 0x1E);
        if (rules_.close_after_writes != 0 && writes_ >= rules_.close_after_writes) gone_ = true;
        return static_cast<long>(n);
    }

    long read(std::span<std::uint8_t> into) override {
        if (gone_) return -ENODEV;
        pull_keyboard(now_);
        deliver();
        ssize_t n = ::read(bridge_end_, into.data(), into.size());
        if (n < 0) return errno == EAGAIN ? 0 : -errno;
        return n;
    }

    std::vector<Nanoseconds> const& written_at() const { return written_at_; }
    int lost() const { return lost_; }

private:
    static constexpr std::size_t kMostAWrite = 32;  // serio_raw's write()
    static constexpr std::size_t kQueue = 63;        // serio_raw's receive queue

    int unread() const {
        int n = 0;
        ::ioctl(bridge_end_, FIONREAD, &n);
        return n;
    }
    // The keyboard's bytes due by `until`, each with its latency, in order.
    void pull_keyboard(Nanoseconds until) {
        if (keyboard_ == nullptr || rules_.keyboard != Keyboard::GlyphDeck) return;
        for (auto due = keyboard_->next_output_time(); due && due->ns + rules_.latency <= until;
             due = keyboard_->next_output_time()) {
            std::uint8_t byte = keyboard_->take_output(*due);
            add(due->ns, byte);
        }
    }
    void add(Nanoseconds sent, std::uint8_t byte) {
        // A fixed sequence for the jitter: the same run every time.
        jitter_state_ = jitter_state_ * 1103515245u + 12345u;
        Nanoseconds extra = rules_.jitter > 0 ? static_cast<Nanoseconds>((jitter_state_ >> 8) % (rules_.jitter + 1)) : 0;
        Nanoseconds at = sent + rules_.latency + extra;
        if (!pending_.empty()) at = std::max(at, pending_.back().first);
        pending_.emplace_back(at, byte);
    }
    // A keyboard without the Glyph-Deck's commands: its own commands answered, everything else RESEND.
    void standard_answer(Nanoseconds at, std::uint8_t byte) {
        Nanoseconds const reply = at + device::kAtAckDelay;
        if (byte == 0xEE) return add(reply, 0xEE);
        if (byte == 0xF2) {
            add(reply, 0xFA), add(reply, 0xAB);
            return add(reply, 0x41);
        }
        add(reply, byte >= 0xED ? 0xFA : 0xFE);
    }
    // Into the socket what has arrived by now; past the kernel's 63 bytes, lost.
    void deliver() {
        while (!pending_.empty() && pending_.front().first <= now_) {
            std::uint8_t byte = pending_.front().second;
            pending_.pop_front();
            if (static_cast<std::size_t>(unread()) >= kQueue) {
                ++lost_;
                continue;
            }
            (void)!::write(kernel_end_, &byte, 1);
        }
    }

    Rules rules_;
    device::GlyphDeck* keyboard_;
    int bridge_end_ = -1, kernel_end_ = -1;
    Nanoseconds now_ = 1'000 * kSecond;  // the host has been up a while
    std::deque<std::pair<Nanoseconds, std::uint8_t>> pending_;
    std::vector<Nanoseconds> written_at_;
    int writes_ = 0;
    int lost_ = 0;
    bool gone_ = false;
    std::uint32_t jitter_state_ = 1;
};

// A cable::Keyboard in front of the bridge that notes the virtual time of every byte it is handed.
class Recorder final : public cable::Keyboard {
public:
    explicit Recorder(CableBridge& bridge) : bridge_(bridge) { keep_output_changes(bridge.output_changes()); }
    void clock_line(Time t, cable::ClockLevel level) override { bridge_.clock_line(t, level); }
    void receive_byte(Time t, cable::Path path, std::uint8_t byte) override {
        at_.push_back(t.ns);
        bridge_.receive_byte(t, path, byte);
    }
    void advance(Time now) override { bridge_.advance(now); }
    std::optional<Time> next_output_time() override { return bridge_.next_output_time(); }
    std::uint8_t take_output(Time now) override { return bridge_.take_output(now); }
    std::vector<Nanoseconds> const& at() const { return at_; }

private:
    CableBridge& bridge_;
    std::vector<Nanoseconds> at_;
};

struct Scenario {
    std::string name;
    char model = 'a';
    std::function<void(TestMachine&)> setup;
    std::function<int(TestMachine&)> run;
};

std::string data_file(std::string const& name) {
    return testkit::read_file(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data" / name);
}

void copy_editor_files(TestMachine& m) {
    for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(GLYPHDECK_SOURCE_DIR) / "data"))
        if (entry.is_regular_file() && entry.path().filename() != "deckedit.def")
            std::filesystem::copy_file(entry.path(), m.dir() / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
}

std::vector<Scenario> scenarios() {
    std::string const strings = "0 1 Hallo\n0 2 Welt\n1 3 zwei\n";
    return {
        {"DECKPOKE", 'a', {}, [](TestMachine& m) { return m.run(poke::deckpoke, {"27", "67", "70", "124"}); }},
        {"DECKLOAD", 'a', [strings](TestMachine& m) { m.write_file("PSET.STR", strings); },
         [](TestMachine& m) { return m.run(loaders::deckload, {"us", "SET"}); }},
        {"DECKMIME", 'k', [strings](TestMachine& m) { m.write_file("PMIME.STR", strings); },
         [](TestMachine& m) { return m.run(loaders::deckmime, {"gr", "MIME"}); }},
        {"DECKFONT", 'k', [](TestMachine& m) { m.write_file("proman.chr", data_file("Pglyset1.chr")); },
         [](TestMachine& m) { return m.run(font::deckfont, {"3", "ROMAN"}); }},
        // The editor reads the strings back (the keyboard types them) and waits on the user's keys.
        {"DECKEDIT read-back", 'a',
         [strings](TestMachine& m) {
             copy_editor_files(m);
             m.write_file("PSET.STR", strings);
         },
         [](TestMachine& m) {
             int code = m.run(loaders::deckload, {"us", "SET"});
             if (code != 0) return code;
             m.pc().set_console_on_screen(true);
             Time t = m.pc().now() + 5 * kSecond;
             m.input().push_key(pc::us_keystroke_for('t'), t);
             m.input().push_key(pc::us_keystroke_for('n'), t + kSecond);
             m.input().push_key(pc::us_keystroke_for('\r'), t + 2 * kSecond);
             m.input().push_key(pc::us_keystroke_for('\x1B'), t + 4 * kSecond);
             m.input().push_end(t + 5 * kSecond);
             return m.run(editor::deckedit, {});
         }},
    };
}

struct Outcome {
    int code = -1;
    std::string output;
    std::vector<std::string> trace;
    std::string memory;
};

Outcome direct(Scenario const& s) {
    TestMachine m(machine_config(Path::At, s.model));
    m.write_file("deckedit.def", clock_setting(Path::At));
    if (s.setup) s.setup(m);
    m.write_file("deckedit.def", clock_setting(Path::At));
    Outcome o;
    o.code = s.run(m);
    o.output = m.output();
    o.trace = m.trace_lines();
    o.memory = device::format_state(m.keyboard().memory());
    return o;
}

struct Bridged {
    Outcome outcome;
    Nanoseconds longest_answer = 0;
    int lost = 0;
};

Bridged bridged(Scenario const& s, StandInPort::Rules rules, Path path = Path::At) {
    device::GlyphDeck keyboard(device::new_keyboard(s.model, ""));
    auto port = std::make_unique<StandInPort>(rules, &keyboard);
    StandInPort& stand_in = *port;
    CableBridge bridge(std::move(port), {.port = "stand-in", .set = ScanSet::Set1, .queue_limit = CableBridge::kKernelQueue, .host_check = {}, .while_waiting = {}});
    TestMachine m(machine_config(path, s.model, false));
    m.pc().attach_keyboard(&bridge);
    m.write_file("deckedit.def", clock_setting(path));
    if (s.setup) s.setup(m);
    m.write_file("deckedit.def", clock_setting(path));
    Bridged b;
    b.outcome.code = s.run(m);
    b.outcome.output = m.output();
    b.outcome.trace = m.trace_lines();
    b.outcome.memory = device::format_state(keyboard.memory());
    b.longest_answer = bridge.longest_answer();
    b.lost = stand_in.lost();
    return b;
}

// Every program, with every answer latency from 0 to 15 ms (and a jitter of up to 2 ms): what the
// direct run leaves.
TEST(CableBridge, EveryProgramLeavesTheDirectRunsTraceAndMemoryAtEveryLatency) {
    for (auto const& s : scenarios()) {
        Outcome const want = direct(s);
        ASSERT_FALSE(want.trace.empty()) << s.name;
        for (Nanoseconds latency : {0, 1, 3, 5, 8, 10, 12, 15}) {
            SCOPED_TRACE(s.name + " at " + std::to_string(latency) + " ms");
            Bridged got = bridged(s, {.latency = latency * kMillisecond, .jitter = latency > 0 ? 2 * kMillisecond : 0});
            EXPECT_EQ(got.outcome.code, want.code);
            EXPECT_EQ(got.outcome.output, want.output);
            EXPECT_EQ(got.outcome.trace, want.trace);
            EXPECT_EQ(got.outcome.memory, want.memory);
            EXPECT_EQ(got.lost, 0);
        }
    }
}

// The window a real keyboard has for its answer, measured from the write: a latency at which the link
// still sees every ACK in time (no byte sent twice), found by a sweep in 1 ms steps.
TEST(CableBridge, LeavesARealKeyboardOver20MillisecondsToAnswer) {
    Scenario const poke = scenarios()[0];
    Outcome const want = direct(poke);
    Nanoseconds window = 0;
    for (Nanoseconds latency = 0; latency <= 60 * kMillisecond; latency += kMillisecond) {
        Bridged got = bridged(poke, {.latency = latency});
        if (got.outcome.trace != want.trace || got.outcome.memory != want.memory) break;
        window = got.longest_answer;
    }
    // Written down in host/README.md ("A real keyboard").
    std::printf("answer window for a real keyboard: %.1f ms from the write\n", static_cast<double>(window) / 1e6);
    EXPECT_GE(window, 20 * kMillisecond);
}

// No byte goes to the port before its virtual time has come in real time: between any two writes the
// port's clock moved at least as far as the virtual one.
TEST(CableBridge, WritesNoByteBeforeItsVirtualTime) {
    Scenario const s = scenarios()[1];
    device::GlyphDeck keyboard(device::new_keyboard('a', ""));
    auto port = std::make_unique<StandInPort>(StandInPort::Rules{.latency = 4 * kMillisecond}, &keyboard);
    StandInPort& stand_in = *port;
    CableBridge bridge(std::move(port), {.port = "stand-in", .set = ScanSet::Set1, .queue_limit = 0, .host_check = {}, .while_waiting = {}});
    Recorder recorder(bridge);
    TestMachine m(machine_config(Path::At, 'a', false));
    m.pc().attach_keyboard(&recorder);
    m.write_file("deckedit.def", clock_setting(Path::At));
    s.setup(m);
    ASSERT_EQ(s.run(m), 0);
    auto const& real = stand_in.written_at();
    auto const& virt = recorder.at();
    ASSERT_EQ(real.size(), virt.size());
    ASSERT_GT(real.size(), 10u);
    for (std::size_t i = 1; i < real.size(); ++i)
        ASSERT_GE(real[i] - real[0], virt[i] - virt[0]) << "byte " << i << " written early";
}

// The honest failures: each ends the run with a message that names the port and says what to do.
TEST(CableBridge, FailuresEndTheRunWithAMessageNamingThePort) {
    struct Case {
        std::string name;
        StandInPort::Rules rules;
        Path path;
        std::string says;
    };
    std::vector<Case> const cases = {
        {"a standard keyboard", {.keyboard = StandInPort::Keyboard::Standard}, Path::At, "not a programmable"},
        {"EIO on a write", {.eio_at_write = 3}, Path::At, "did not take the byte"},
        {"a short write", {.short_at_write = 2}, Path::At, "took nothing"},
        {"the port gone", {.close_after_writes = 5}, Path::At, "the port is gone"},
        {"an overflowed queue", {.flood_at_write = 2}, Path::At, "answer queue was full (63 bytes)"},
        {"the XT interface", {}, Path::Xt, "XT keyboard interface"},
        {"the Model 30 interface", {}, Path::Model30, "Model 30 keyboard interface"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)bridged(scenarios()[0], c.rules, c.path);
            ADD_FAILURE() << "the run did not fail";
        } catch (CableFailure const& failure) {
            std::string const message = failure.what();
            EXPECT_EQ(message.rfind("stand-in: ", 0), 0u) << message;
            EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
    }
}

TEST(CableBridge, TranslatesSet2AsAnAtsControllerDoes) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string out;
    };
    // The reference's measurements through a translating port: a, Shift+K, keypad Enter, identify.
    std::vector<Case> const cases = {
        {{0x1C, 0xF0, 0x1C}, "1E 9E"},
        {{0x12, 0x42, 0xF0, 0x42, 0xF0, 0x12}, "2A 25 A5 AA"},
        {{0xE0, 0x5A, 0xE0, 0xF0, 0x5A}, "E0 1C E0 9C"},
        {{0xFA, 0xAB, 0x83}, "FA AB 41"},
    };
    for (auto const& c : cases) {
        Set2Translator t;
        std::vector<std::uint8_t> out;
        for (auto b : c.in)
            if (auto x = t.take(b)) out.push_back(*x);
        EXPECT_EQ(hex(out), c.out) << hex(c.in);
    }
}

// The other way, as the real-kernel tests' relay makes a set 1 keyboard speak set 2: the measured keys
// come out as a keyboard sends them, and every key's make and release, plain and after E0, goes through
// the 8042's translation back to the set 1 bytes it came from.
TEST(CableBridge, Set1KeysBecomeTheSet2BytesTheTranslationUndoes) {
    auto to_set2 = [](std::vector<std::uint8_t> const& set1) {
        std::vector<std::uint8_t> out;
        for (auto b : set1)
            for (auto x : set1_scan_code_to_set2(b)) out.push_back(x);
        return out;
    };
    EXPECT_EQ(hex(to_set2({0x1E, 0x9E})), "1C F0 1C");
    EXPECT_EQ(hex(to_set2({0x2A, 0x25, 0xA5, 0xAA})), "12 42 F0 42 F0 12");
    EXPECT_EQ(hex(to_set2({0xE0, 0x1C, 0xE0, 0x9C})), "E0 5A E0 F0 5A");
    EXPECT_EQ(hex(to_set2({0x41, 0xC1})), "83 F0 83");  // F7, beyond the table's 7F
    EXPECT_EQ(hex(to_set2({0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5})), "E1 14 77 E1 F0 14 F0 77");  // Pause
    for (int code = 0x01; code < 0x80; ++code) {
        auto const make = static_cast<std::uint8_t>(code);
        std::vector<std::uint8_t> const set1 = {make, static_cast<std::uint8_t>(make | 0x80), 0xE0, make, 0xE0,
                                                static_cast<std::uint8_t>(make | 0x80)};
        Set2Translator t;
        std::vector<std::uint8_t> back;
        for (auto b : to_set2(set1))
            if (auto x = t.take(b)) back.push_back(*x);
        EXPECT_EQ(hex(back), hex(set1)) << "set 2: " << hex(to_set2(set1));
    }
}

}  // namespace
}  // namespace glyph::host

namespace glyph::host {
namespace {

// What GLYPHDECK_CABLE names: a character device's scan code set from its port's type in sysfs (a fake
// tree), the port locked against a second program, and names that are no port refused. Needs mknod (root).
TEST(CablePort, ReadsThePortsTypeAndLocksIt) {
    testkit::TempDir dir;
    std::string const node = (dir.path() / "serio_raw0").string();
    // The numbers of /dev/null: a node anyone may open, which takes every write.
    if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
    auto type_file = dir.path() / "sys/dev/char/1:3/device/id/type";
    std::filesystem::create_directories(type_file.parent_path());
    ::setenv("GLYPHDECK_SYSFS", (dir.path() / "sys").c_str(), 1);
    struct Case {
        std::string type;
        ScanSet set;
        std::string says;
    };
    for (Case const& c : {Case{"06", ScanSet::Set1, "translating port (serio type 06)"},
                          Case{"01", ScanSet::Set2, "untranslated port (serio type 01)"}}) {
        testkit::write_file(type_file, c.type + "\n");
        std::string error;
        bool busy = false;
        auto port = open_cable_port(node, "deckload", error, busy);
        ASSERT_TRUE(port) << error;
        EXPECT_EQ(port->set, c.set);
        EXPECT_NE(port->found.find(c.says), std::string::npos) << port->found;
        EXPECT_EQ(port->queue_limit, CableBridge::kKernelQueue);
        // A second program on the same port is refused while the first holds it.
        auto second = open_cable_port(node, "deckfont", error, busy);
        EXPECT_FALSE(second);
        EXPECT_TRUE(busy);
        EXPECT_NE(error.find("is in use by another program"), std::string::npos) << error;
    }
    ::unsetenv("GLYPHDECK_SYSFS");
    for (std::string const& name : {(dir.path() / "missing").string(), (dir.path() / "sys").string()}) {
        std::string error;
        bool busy = false;
        EXPECT_FALSE(open_cable_port(name, "deckload", error, busy));
        EXPECT_FALSE(busy);
        EXPECT_NE(error.find("GLYPHDECK_CABLE"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace glyph::host
