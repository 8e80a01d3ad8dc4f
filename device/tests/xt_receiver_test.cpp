// The XT receiver: every speed class at the clocks it is meant for decodes every byte; timing that does
// not fit the machine loses bytes, and says so in the log; the receiver that keeps its divisions decides
// as the one that makes them at every edge.
#include "device/xt_receiver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "device/glyph_deck.h"
#include "device/tests/cable_sender.h"
#include "device/tests/reference_xt_receiver.h"

namespace glyph::device {
namespace {

using testing::CableSender;

struct Case {
    int speed_class;
    double mhz;
};

std::vector<std::uint8_t> every_byte() {
    std::vector<std::uint8_t> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<std::uint8_t>(b));
    return bytes;
}

std::vector<std::uint8_t> decoded(GlyphDeck const& deck) {
    std::vector<std::uint8_t> out;
    for (auto const& e : deck.log().entries())
        if (e.kind == LogKind::Byte)
            out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(e.text), nullptr, 16)));
    return out;
}

TEST(XtReceiver, EverySpeedClassDecodesEveryByteAtItsClocks) {
    // Every clock the configuration file names, with the class it gives: class 1 serves 4 MHz machines
    // and the 4.77 MHz PC, class 4 (and 0, no clock configured) the machines of 10 to 28 MHz.
    for (Case c : {Case{1, 4.0}, Case{1, 4.77}, Case{2, 6.0}, Case{3, 8.0}, Case{4, 10.0}, Case{4, 12.0},
                   Case{4, 16.0}, Case{4, 20.0}, Case{4, 24.0}, Case{4, 28.0}, Case{0, 10.0}, Case{0, 28.0}}) {
        GlyphDeck deck(new_keyboard('a', ""));
        CableSender pc(deck, cable::Path::Xt, c.mhz, c.speed_class);
        pc.send(every_byte());
        pc.wait(10 * kMillisecond);
        EXPECT_EQ(decoded(deck), every_byte()) << "class " << c.speed_class << " at " << c.mhz << " MHz";
        for (auto const& error : deck.log().texts(LogKind::Error))
            EXPECT_EQ(error.find("frame"), std::string::npos) << error;
    }
}

TEST(XtReceiver, ALastByteEndingInOnesIsDecodedWhenTimePasses) {
    GlyphDeck deck(new_keyboard('a', ""));
    CableSender pc(deck, cable::Path::Xt, 8.0, 3);
    pc.xt_byte(0xF1);
    EXPECT_TRUE(decoded(deck).empty());
    deck.advance(pc.now() + kMillisecond);
    EXPECT_EQ(decoded(deck), (std::vector<std::uint8_t>{0xF1}));
}

TEST(XtReceiver, MismatchedTimingLosesBytesAndLogsIt) {
    // Class 1 timing on a 10 or 28 MHz machine: the hold pulse fits no class; class 4 timing on the
    // 4.77 MHz PC: its cells are far longer than the hold pulse announces; class 2 timing at 28 MHz is
    // taken for class 4, whose cells are nearly twice as long.
    for (Case c : {Case{1, 10.0}, Case{1, 28.0}, Case{4, 4.77}, Case{2, 28.0}}) {
        GlyphDeck deck(new_keyboard('a', ""));
        CableSender pc(deck, cable::Path::Xt, c.mhz, c.speed_class);
        pc.send({0x1B, 0x43, 0x46, 0x7D});
        pc.wait(100 * kMillisecond);
        EXPECT_NE(decoded(deck), (std::vector<std::uint8_t>{0x1B, 0x43, 0x46, 0x7D}));
        EXPECT_TRUE(pc.keys().empty()) << "class " << c.speed_class << " at " << c.mhz;
        auto errors = deck.log().texts(LogKind::Error);
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find("frame lost"), std::string::npos) << errors[0];
    }
}

TEST(XtReceiver, HoldingTheClockLowResetsTheKeyboard) {
    GlyphDeck deck(new_keyboard('a', ""));
    deck.clock_line(Time{kSecond}, cable::ClockLevel::Low);
    deck.clock_line(Time{kSecond + 20 * kMillisecond}, cable::ClockLevel::Released);
    auto next = deck.next_output_time();
    ASSERT_TRUE(next);
    EXPECT_GE(*next - Time{kSecond + 20 * kMillisecond}, 8 * kMillisecond);
    EXPECT_EQ(deck.take_output(*next), 0xAA);
}

// What happens on the clock line: an edge, or time passing without one.
struct LineEvent {
    Time t;
    bool edge = true;
    bool released = false;
    bool frame_starts = false;  // the edge that opens a frame as the PC sends it (the hold going low)
    bool frame_ends = false;    // the last edge of that frame
};

// Random frames at random clocks with every speed class's loop counts, most of them as a PC sends them
// (whole cycles, floored to nanoseconds), others with a nudged edge, a stray edge, a long hold, a long
// release, time passing between edges, or a release where the line was released already.
std::vector<LineEvent> random_line(std::mt19937_64& random, int machines) {
    auto pick = [&](std::uint64_t n) { return random() % n; };
    std::vector<LineEvent> line;
    Time now{kSecond};
    auto edge = [&](Time t, bool released) {
        now = std::max(now, t);
        line.push_back(LineEvent{now, true, released});
    };
    auto pass_time = [&](Nanoseconds ns) {
        now = now + ns;
        line.push_back(LineEvent{now, false});
    };
    const double kClocks[] = {4.0, 4.77, 6.0, 8.0, 10.0, 12.0, 16.0, 20.0, 28.0};
    for (int run = 0; run < machines; ++run) {
        // One machine: a clock (often one a configuration gives, else any from 3 to 32 MHz) and a class.
        double mhz =
            pick(3) != 0 ? kClocks[pick(std::size(kClocks))] : 3.0 + static_cast<double>(pick(29'000)) / 1000;
        auto timing = testing::xt_timing(static_cast<int>(pick(5)));
        double ns_per_cycle = 1000.0 / mhz;
        double cycles = 0;
        Time origin = now;
        auto at = [&] { return origin + static_cast<Nanoseconds>(std::floor(cycles * ns_per_cycle)); };
        auto out_after = [&](double wait_cycles) {
            cycles += wait_cycles + 8;  // the wait, then the OUT that makes the next change
        };
        int frames = 20 + static_cast<int>(pick(60));
        for (int f = 0; f < frames; ++f) {
            auto byte = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : pick(8));
            int odd = pick(6) == 0 ? static_cast<int>(pick(7)) : -1;  // what this frame does wrong, if anything
            edge(at(), true);
            out_after(timing.release_loops * 17.0);
            edge(at(), false);
            line.back().frame_starts = true;
            out_after(odd == 0 ? 10.0 * kMillisecond / ns_per_cycle
                               : timing.hold_loops * 17.0 + (odd == 1 ? pick(400) : 0));
            edge(at(), true);
            out_after(timing.release_loops * 17.0 + (odd == 2 ? pick(2000) : 0));
            bool level = false;
            for (int cell = 0; cell < 9; ++cell) {
                bool released = cell > 0 && ((byte >> (cell - 1)) & 1);
                if (cell == 0 || released != level) {
                    Time t = at();
                    if (odd == 3 && pick(4) == 0) t = t + (static_cast<Nanoseconds>(pick(4000)) - 2000);
                    edge(t, released);
                    if (odd == 4 && pick(5) == 0) edge(t + static_cast<Nanoseconds>(pick(3000)), !released);
                    level = released;
                }
                out_after(timing.cell_loops * 17.0 + timing.cell_nops * 3.0);
            }
            if (odd == 5) pass_time(static_cast<Nanoseconds>(pick(400'000)));
            // The last release moves the line only after a 0 (a PC's write of the same level is no edge);
            // odd 6 calls it a change all the same.
            if (!level || odd == 6) edge(at(), true);
            line.back().frame_ends = line.back().edge;
            out_after(timing.release_loops * 17.0 + 8);
            // Between bytes: the link's own work, sometimes a longer pause.
            cycles += static_cast<double>(pick(8) == 0 ? pick(20'000) : 40 + pick(40));
        }
        pass_time(static_cast<Nanoseconds>(pick(3) * kMillisecond));
    }
    return line;
}

// Counts what two receivers gave and checks they gave the same.
struct Agreement {
    int results = 0, bytes = 0, losses = 0, resets = 0;
    void compare(std::vector<XtReceiver::Result>& a, std::vector<XtReceiver::Result>& b, Time now) {
        ASSERT_EQ(a.size(), b.size()) << "at " << now.ns;
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].byte, b[i].byte);
            EXPECT_EQ(a[i].reset, b[i].reset);
            EXPECT_EQ(a[i].error, b[i].error);
            EXPECT_EQ(a[i].time, b[i].time);
            bytes += a[i].byte.has_value();
            resets += a[i].reset;
            losses += !a[i].error.empty();
        }
        results += static_cast<int>(a.size());
        a.clear(), b.clear();
    }
    void expect_every_kind() const {
        EXPECT_GT(bytes, 10'000);
        EXPECT_GT(losses, 100);
        EXPECT_GT(resets, 10);
        EXPECT_GT(results, bytes) << bytes << " bytes, " << losses << " losses, " << resets << " resets";
    }
};

// The receiver and the one that divides at every edge give the same results (bytes, resets, loss
// texts, time stamps) and the same idle time after every call.
TEST(XtReceiver, KeptDivisionsDecideAsDivisionsAtEveryEdge) {
    std::mt19937_64 random(20261224);
    XtReceiver kept;
    testing::ReferenceXtReceiver divided;
    std::vector<XtReceiver::Result> kept_out, divided_out;
    Agreement agreement;
    for (LineEvent const& e : random_line(random, 1000)) {
        if (e.edge) {
            auto level = e.released ? cable::ClockLevel::Released : cable::ClockLevel::Low;
            kept.clock_line(e.t, level, kept_out);
            divided.clock_line(e.t, level, divided_out);
        } else {
            kept.advance(e.t, kept_out);
            divided.advance(e.t, divided_out);
        }
        agreement.compare(kept_out, divided_out, e.t);
        ASSERT_EQ(kept.idle_through(), divided.idle_through()) << "at " << e.t.ns;
        if (HasFailure()) return;
    }
    agreement.expect_every_kind();
}

// Edges handed over together decide as edges one at a time: in frames as the PC sends them (the
// receiver does a frame it has seen again from what it kept), and in runs cut anywhere.
TEST(XtReceiver, EdgesTogetherDecideAsEdgesOneAtATime) {
    std::mt19937_64 random(20261225);
    auto pick = [&](std::uint64_t n) { return random() % n; };
    XtReceiver single, together;
    std::vector<XtReceiver::Result> single_out, together_out;
    std::vector<cable::ClockEdge> run;
    Agreement agreement;
    auto hand_over = [&](Time now) {
        if (auto byte = together.clock_edges(run, together_out))
            together_out.push_back(XtReceiver::Result{byte->value, false, {}, byte->time});
        run.clear();
        agreement.compare(single_out, together_out, now);
        ASSERT_EQ(single.idle_through(), together.idle_through()) << "at " << now.ns;
    };
    bool in_frames = true;
    for (LineEvent const& e : random_line(random, 1500)) {
        if (!e.edge) {
            hand_over(e.t);
            single.advance(e.t, single_out);
            together.advance(e.t, together_out);
            agreement.compare(single_out, together_out, e.t);
            in_frames = pick(2) == 0;  // the next machine's edges in frames or cut anywhere
            continue;
        }
        if (in_frames && e.frame_starts) hand_over(e.t);
        auto level = e.released ? cable::ClockLevel::Released : cable::ClockLevel::Low;
        single.clock_line(e.t, level, single_out);
        run.push_back(cable::ClockEdge{e.t, level});
        if (in_frames ? e.frame_ends : pick(5) == 0) hand_over(e.t);
        if (HasFailure()) return;
    }
    agreement.expect_every_kind();
    EXPECT_GT(together.frames_done_again(), 2'000u);
}

}  // namespace
}  // namespace glyph::device
