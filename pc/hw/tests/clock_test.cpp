// The clock: which processor a model byte means, and cycles to nanoseconds and back.
#include "pc/hw/clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace glyph::pc::hw {
namespace {

TEST(Clock, ProcessorFollowsTheModelByte) {
    struct Case {
        std::uint8_t model_byte;
        Processor processor;
    };
    for (auto c : {Case{0xFE, Processor::I8088}, Case{0xFF, Processor::I8088}, Case{0xFB, Processor::I8088},
                   Case{0xFD, Processor::I8088}, Case{0xFA, Processor::I8086}, Case{0xFC, Processor::I80286},
                   Case{0xF8, Processor::I80286}, Case{0x00, Processor::I80286}}) {
        EXPECT_EQ(processor_for_model_byte(c.model_byte), c.processor) << std::hex << int(c.model_byte);
    }
    EXPECT_EQ(costs_of(Processor::I8088).counted_loop, 71u);
    EXPECT_EQ(costs_of(Processor::I8086).counted_loop, 71u);
    EXPECT_EQ(costs_of(Processor::I80286).counted_loop, 23u);
    EXPECT_GT(costs_of(Processor::I8088).interrupt, costs_of(Processor::I8086).interrupt);
}

TEST(Clock, CyclesAndTimeConvertAtTheConfiguredFrequency) {
    Clock at(Processor::I80286, 8000);
    EXPECT_EQ(at.time_of(8'000'000), Time{kSecond});
    EXPECT_EQ(at.cycle_at(Time{kSecond}), 8'000'000u);
    Clock xt(Processor::I8088, 4770);
    // 4.77 MHz: a cycle is 209.6 ns; the first cycle at or after a time never lies before it.
    for (Nanoseconds ns : {1, 209, 210, 1'000'000, 123'456'789}) {
        auto cycle = xt.cycle_at(Time{ns});
        EXPECT_GE(xt.time_of(cycle), Time{ns});
        EXPECT_LT(xt.time_of(cycle - 1), Time{ns});
    }
    // A day at 100 MHz does not overflow.
    Clock fast(Processor::I80286, 100'000);
    EXPECT_EQ(fast.time_of(8'640'000'000'000ull), Time{86'400 * kSecond});
}

// The first cycle at or after a time, on clocks whose cycle is and is not a whole number of nanoseconds
// and one whose nanosecond is whole cycles: the exact ceil(ns * kHz / 10^6), at random times below 2^63.
TEST(Clock, CycleAtATimeIsExact) {
    for (std::uint32_t khz : {4770u, 8000u, 20'000u, 24'000u, 28'000u, 33'333u, 1'000'000u, 3'000'000u}) {
        Clock clock(Processor::I8088, khz);
        auto exact = [khz](std::uint64_t ns) {
            auto const product = static_cast<unsigned __int128>(ns) * khz;
            return static_cast<Cycles>((product + 999'999) / 1'000'000);
        };
        std::vector<std::uint64_t> times{1, 2, 35, 36, 41, 42, 209, 210, 1'000'000, 86'400'000'000'000ull};
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 2000; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            times.push_back((x >> (i % 64)) % (1ull << 53));  // cycles that fit 64 bits on every clock here
        }
        for (std::uint64_t ns : times)
            ASSERT_EQ(clock.cycle_at(Time{static_cast<Nanoseconds>(ns)}), exact(ns)) << ns << " ns at " << khz << " kHz";
    }
}

// Either side of the point where cycles times the fraction's numerator leaves 63 bits (the one-division
// conversion below it, the split one above), and at random, on clocks whose cycle is no whole number of
// nanoseconds: the exact floor(cycles * 10^6 / kHz).
TEST(Clock, TimeOfACycleIsExactAtEveryMagnitude) {
    for (std::uint32_t khz : {4770u, 7159u, 24'000u, 28'000u, 33'333u}) {
        Clock clock(Processor::I8088, khz);
        auto exact = [khz](std::uint64_t c) {
            return static_cast<Nanoseconds>(static_cast<unsigned __int128>(c) * 1'000'000 / khz);
        };
        std::vector<std::uint64_t> cycles{0, 1, 2, 3, 1000, 28'000'000'000ull};
        for (std::uint64_t numerator : {1'000'000ull, 100'000ull, 250ull, 125ull})
            for (std::int64_t d = -3; d <= 3; ++d)
                cycles.push_back((1ull << 63) / numerator + static_cast<std::uint64_t>(d));
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (int i = 0; i < 2000; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            cycles.push_back((x >> (i % 64)) % (1ull << 52));  // times below 2^63 ns
        }
        for (std::uint64_t c : cycles) ASSERT_EQ(clock.time_of(c).ns, exact(c)) << c << " at " << khz << " kHz";
    }
}

TEST(Clock, DividerGivesTheQuotientOfADivision) {
    // The divisors the clock uses (nanoseconds and cycles of the configured clocks, reduced), powers of
    // two and their neighbours, and numbers up to 2^63 and beyond, around each multiple.
    std::vector<std::uint64_t> divisors{1, 2, 3, 7, 100, 125, 477, 1000, 3125, 100'000, 1'000'000, 999'983};
    for (unsigned b = 1; b < 40; b += 3)
        divisors.insert(divisors.end(), {(1ull << b) - 1, 1ull << b, (1ull << b) + 1});
    std::vector<std::uint64_t> numbers{
        0, 1, 2, 999, 1'000'000'007, 8'640'000'000'000ull, (1ull << 63) - 1, 1ull << 63, ~0ull};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 2000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        numbers.push_back(x >> (i % 64));
    }
    for (std::uint64_t d : divisors) {
        Divider divider(d);
        for (std::uint64_t n : numbers) {
            for (std::uint64_t m : {n, n / d * d, n / d * d - 1, n / d * d + d - 1}) {
                ASSERT_EQ(divider.quotient(m), m / d) << m << " / " << d;
                // The form without the test, for the numbers and divisors it takes.
                if (d >= 2 && m >> 63 == 0) ASSERT_EQ(divider.quotient_below_2_63(m), m / d) << m << " / " << d;
            }
        }
    }
}

}  // namespace
}  // namespace glyph::pc::hw
