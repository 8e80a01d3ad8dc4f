// The virtual PC's clock: processor cycles at the machine's frequency, and what each operation costs.
//
// Everything the processor does advances the cycle counter by what it costs on the machine's processor
// (8088, 8086 or 80286, chosen by the model byte); nothing runs or sleeps on the host. The counter is
// turned into glyph::Time (nanoseconds) for the keyboard cable. Costs are book values from the Intel
// manuals and the tables in the team's hardware reference; each constant names where it comes from.
#pragma once

#include <compare>  // for pc/time.h's operator<=> (clang wants it before the header)
#include <cstdint>

#include "pc/time.h"

namespace glyph::pc::hw {

using Cycles = std::uint64_t;

enum class Processor : std::uint8_t { I8088, I8086, I80286 };

// FE, FF, FB, FD: the PC, PC/XT and PCjr, all with an 8088; FA: the Model 30 with its 8086; FC and every
// model byte the suite does not know: an AT-class 80286.
Processor processor_for_model_byte(std::uint8_t model_byte);

// The cycles one operation costs. Instruction costs are book values (no wait states, prefetch queue or
// DRAM refresh); the bodies of BIOS and DOS services are estimates of the instructions they run.
struct Costs {
    Cycles port_in;   // IN AL,DX
    Cycles port_out;  // OUT DX,AL
    Cycles cli;
    Cycles sti;
    Cycles loop_taken;  // LOOP back to itself
    Cycles loop_not_taken;
    Cycles nop;
    Cycles counted_loop;          // one pass of inc/cmp/jl with the counter in memory
    Cycles memory_read;           // MOV reg8,[bx]
    Cycles memory_write;          // MOV [bx],reg8
    Cycles interrupt;             // INT n and its IRET
    Cycles keyboard_status_body;  // INT 16h function 01h
    Cycles keyboard_read_body;    // INT 16h function 00h, a keystroke waiting
    Cycles video_body;            // one INT 10h function
    Cycles dos_body;              // the DOS dispatcher and the CON driver for one INT 21h call
    Cycles keyboard_irq_body;     // the INT 09h handler for one byte from the keyboard
};

Costs const& costs_of(Processor processor);

// Division by a number fixed in advance, as one multiplication and a shift (T. Granlund, P. Montgomery,
// "Division by Invariant Integers using Multiplication", PLDI 1994, theorem 4.2: with 2^l >= d and
// m = ceil(2^(N+l) / d), floor(n / d) = floor(n * m / 2^(N+l)) for every n below 2^N; here N = 63, so
// m fits in 64 bits). The clock converts with it at every step; a divide instruction costs ten times more.
class Divider {
public:
    explicit Divider(std::uint64_t divisor = 1);
    std::uint64_t divisor() const { return divisor_; }
    std::uint64_t quotient(std::uint64_t n) const {
        if (n >> 63 != 0) return n / divisor_;  // beyond the multiplier's range
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(n) * multiplier_) >> shift_);
    }
    // The same for n below 2^63 and a divisor of 2 or more (whose shift is 64 or more): the product's
    // upper half shifted, without a test or a 128-bit shift.
    std::uint64_t quotient_below_2_63(std::uint64_t n) const {
        return static_cast<std::uint64_t>((static_cast<unsigned __int128>(n) * multiplier_) >> 64) >> high_shift_;
    }

private:
    std::uint64_t divisor_;
    std::uint64_t multiplier_;
    unsigned shift_;
    unsigned high_shift_;  // shift_ - 64 (0 for the divisor 1, which quotient_below_2_63 does not take)
};

class Clock {
public:
    Clock(Processor processor, std::uint32_t clock_khz);

    Processor processor() const { return processor_; }
    Costs const& costs() const { return *costs_; }
    std::uint32_t clock_khz() const { return clock_khz_; }

    Cycles cycles() const { return cycles_; }
    Time now() const { return time_of(cycles_); }

    // The time at which the counter reads `cycles`, and the first cycle at or after `t`. Both exact
    // (rounded down and up), in 64-bit arithmetic.
    Time time_of(Cycles cycles) const {
        // floor(cycles * ns_per / cycles_per), split so that nothing overflows: cycles = q * cycles_per + r.
        if (cycles_per_ == 1) return Time{static_cast<Nanoseconds>(cycles * ns_per_)};
        // The product in range (the first 2^63 / ns_per_ cycles, days of any clock): one division.
        if (cycles < product_below_) return Time{static_cast<Nanoseconds>(by_cycles_per_.quotient_below_2_63(cycles * ns_per_))};
        Cycles q = by_cycles_per_.quotient(cycles), r = cycles - q * cycles_per_;
        return Time{static_cast<Nanoseconds>(q * ns_per_ + by_cycles_per_.quotient(r * ns_per_))};
    }
    Cycles cycle_at(Time t) const {
        // ceil(t * cycles_per / ns_per), split likewise: t = q * ns_per + r.
        if (t.ns <= 0) return 0;
        auto ns = static_cast<std::uint64_t>(t.ns);
        // A nanosecond a whole number of cycles (a clock of a gigahertz or a multiple): a product.
        if (ns_per_ == 1) return ns * cycles_per_;
        // Both numbers below 2^63 (ns, and r * cycles_per + ns_per below 10^12): the division without a test.
        std::uint64_t q = by_ns_per_.quotient_below_2_63(ns), r = ns - q * ns_per_;
        return q * cycles_per_ + by_ns_per_.quotient_below_2_63(r * cycles_per_ + ns_per_ - 1);
    }

    void set(Cycles cycles) { cycles_ = cycles; }
    // time_of for cycles below product_below() where a cycle is not a whole number of nanoseconds
    // (the fraction's denominator 2 or more): one product and one division, no test.
    Cycles product_below() const { return product_below_; }
    Time time_of_below_product(Cycles cycles) const {
        return Time{static_cast<Nanoseconds>(by_cycles_per_.quotient_below_2_63(cycles * ns_per_))};
    }
    // Whether a cycle lasts a whole number of nanoseconds, and how many (time_of is then a product).
    bool whole_nanoseconds() const { return cycles_per_ == 1; }
    std::uint64_t nanoseconds_a_cycle() const { return ns_per_; }

private:
    Processor processor_;
    Costs const* costs_;
    std::uint32_t clock_khz_;
    // 10^6 / clock_khz_ as a reduced fraction: nanoseconds per cycle = ns_per_ / cycles_per_.
    std::uint64_t ns_per_;
    std::uint64_t cycles_per_;
    Divider by_ns_per_;
    Divider by_cycles_per_;
    Cycles product_below_ = 0;  // cycles * ns_per_ below 2^63, where the divider is exact
    Cycles cycles_ = 0;
};

}  // namespace glyph::pc::hw
