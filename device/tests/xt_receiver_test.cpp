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
        if (e.kind == LogKind::Byte) out.push_back(static_cast<std::uint8_t>(std::stoi(e.text, nullptr, 16)));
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

// Random frames at random clocks with every speed class's loop counts, most of them as a PC sends them
// (whole cycles, floored to nanoseconds), others with a nudged edge, a stray edge, a long hold, a long
// release or time passing between edges: the receiver and the one that divides at every edge give the
// same results (bytes, resets, loss texts, time stamps) and the same idle time after every call.
TEST(XtReceiver, KeptDivisionsDecideAsDivisionsAtEveryEdge) {
    std::mt19937_64 random(20261224);
    auto pick = [&](std::uint64_t n) { return random() % n; };
    XtReceiver kept;
    testing::ReferenceXtReceiver divided;
    std::vector<XtReceiver::Result> kept_out, divided_out;
    Time now{kSecond};
    int results = 0, bytes = 0, losses = 0, resets = 0;

    auto compare = [&] {
        ASSERT_EQ(kept_out.size(), divided_out.size()) << "at " << now.ns;
        for (std::size_t i = 0; i < kept_out.size(); ++i) {
            EXPECT_EQ(kept_out[i].byte, divided_out[i].byte);
            EXPECT_EQ(kept_out[i].reset, divided_out[i].reset);
            EXPECT_EQ(kept_out[i].error, divided_out[i].error);
            EXPECT_EQ(kept_out[i].time, divided_out[i].time);
            bytes += kept_out[i].byte.has_value();
            resets += kept_out[i].reset;
            losses += !kept_out[i].error.empty();
        }
        results += static_cast<int>(kept_out.size());
        kept_out.clear(), divided_out.clear();
        ASSERT_EQ(kept.idle_through(), divided.idle_through()) << "at " << now.ns;
    };
    auto edge = [&](Time t, bool released) {
        now = std::max(now, t);
        auto level = released ? cable::ClockLevel::Released : cable::ClockLevel::Low;
        kept.clock_line(now, level, kept_out);
        divided.clock_line(now, level, divided_out);
        compare();
    };
    auto pass_time = [&](Nanoseconds ns) {
        now = now + ns;
        kept.advance(now, kept_out);
        divided.advance(now, divided_out);
        compare();
    };

    const double kClocks[] = {4.0, 4.77, 6.0, 8.0, 10.0, 12.0, 16.0, 20.0, 28.0};
    for (int run = 0; run < 1000 && !HasFailure(); ++run) {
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
        for (int f = 0; f < frames && !HasFailure(); ++f) {
            auto byte = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : pick(8));
            int odd = pick(6) == 0 ? static_cast<int>(pick(6)) : -1;  // what this frame does wrong, if anything
            edge(at(), true);
            out_after(timing.release_loops * 17.0);
            edge(at(), false);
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
            edge(at(), true);
            out_after(timing.release_loops * 17.0 + 8);
            // Between bytes: the link's own work, sometimes a longer pause.
            cycles += static_cast<double>(pick(8) == 0 ? pick(20'000) : 40 + pick(40));
        }
        pass_time(static_cast<Nanoseconds>(pick(3) * kMillisecond));
    }
    EXPECT_GT(bytes, 10'000);
    EXPECT_GT(losses, 100);
    EXPECT_GT(resets, 10);
    EXPECT_GT(results, bytes) << bytes << " bytes, " << losses << " losses, " << resets << " resets";
}

}  // namespace
}  // namespace glyph::device
