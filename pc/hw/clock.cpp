// The virtual PC's clock and the cost tables of its three processors.
#include "pc/hw/clock.h"

#include <numeric>

namespace glyph::pc::hw {

namespace {

// Sources, per column:
//   IN/OUT: Intel 210200-002 (8086 family), p. 2-80: IN AL,DX 8, OUT DX,AL 8; Intel 80286 manual: 5 and 3.
//   CLI/STI: x86 Norton Guide: STI 2 on both; CLI 2 (8086) and 3 (80286), the reference's expected values.
//   LOOP: powernet.co.za/info/hw/instr/loop.htm: 17 taken, 5 not (8086); Intel 80286 manual p. 8-70:
//     8+m taken with m = 2, the LOOP instruction's own length when it loops to itself, 4 not taken.
//   NOP: HelpPC instruction timing: 3 on both.
//   counted loop: the reference's derived figure for inc/cmp/jl with the counter in memory: 71 (8086,
//     8088), 23 (80286).
//   MOV reg,mem / mem,reg: Intel 8086 Family User's Manual, instruction timing: 8+EA and 9+EA with EA 5
//     for [BX] (byte operands, so the 8088's extra bus cycle for words does not apply); Intel 80286
//     Programmer's Reference: 5 and 3.
//   INT + IRET: x86 Norton Guide: INT 51 + IRET 32 (8086), 71 + 44 (8088), 23+m + 17+m (80286, m = 2).
//   Service bodies: estimates. INT 16h 01h runs some 15 instructions (push, cli, compare head and tail,
//     load the word, pop), 00h some 25 (and the head's wrap), an INT 10h function some 40, the INT 09h
//     handler some 90 (port read, flag logic, the table lookup, the store, the EOI), and DOS some 150
//     (its dispatcher, the stack switch and the request header to the CON driver): at 6 to 8 cycles per
//     instruction on the 8088/8086 and 3 to 4 on the 80286.
// clang-format off
constexpr Costs kCosts8088 {
    .port_in = 8, .port_out = 8, .cli = 2, .sti = 2, .loop_taken = 17, .loop_not_taken = 5, .nop = 3,
    .counted_loop = 71, .memory_read = 13, .memory_write = 14, .interrupt = 71 + 44,
    .keyboard_status_body = 110, .keyboard_read_body = 180, .video_body = 300, .dos_body = 1200,
    .keyboard_irq_body = 700,
};
constexpr Costs kCosts8086 {
    .port_in = 8, .port_out = 8, .cli = 2, .sti = 2, .loop_taken = 17, .loop_not_taken = 5, .nop = 3,
    .counted_loop = 71, .memory_read = 13, .memory_write = 14, .interrupt = 51 + 32,
    .keyboard_status_body = 90, .keyboard_read_body = 150, .video_body = 250, .dos_body = 1000,
    .keyboard_irq_body = 550,
};
constexpr Costs kCosts80286 {
    .port_in = 5, .port_out = 3, .cli = 3, .sti = 2, .loop_taken = 8 + 2, .loop_not_taken = 4, .nop = 3,
    .counted_loop = 23, .memory_read = 5, .memory_write = 3, .interrupt = 23 + 2 + 17 + 2,
    .keyboard_status_body = 45, .keyboard_read_body = 75, .video_body = 120, .dos_body = 500,
    .keyboard_irq_body = 270,
};
// clang-format on

constexpr std::uint64_t kNanosecondsPerKilohertzCycle = 1'000'000;  // 1 / 1 kHz = 1 ms = 10^6 ns

}  // namespace

Processor processor_for_model_byte(std::uint8_t model_byte) {
    switch (model_byte) {
        case 0xFE:  // PC/XT
        case 0xFF:  // PC
        case 0xFB:  // later PC/XT
        case 0xFD:  // PCjr
            return Processor::I8088;
        case 0xFA:  // PS/2 Model 30
            return Processor::I8086;
        default:  // 0xFC, the AT, and everything else
            return Processor::I80286;
    }
}

Costs const& costs_of(Processor processor) {
    switch (processor) {
        case Processor::I8088: return kCosts8088;
        case Processor::I8086: return kCosts8086;
        case Processor::I80286: break;
    }
    return kCosts80286;
}

Divider::Divider(std::uint64_t divisor) : divisor_(divisor == 0 ? 1 : divisor) {
    unsigned l = 0;
    while (l < 64 && (std::uint64_t{1} << l) < divisor_) ++l;
    shift_ = 63 + l;
    high_shift_ = shift_ >= 64 ? shift_ - 64 : 0;
    auto const power = static_cast<unsigned __int128>(1) << shift_;
    multiplier_ = static_cast<std::uint64_t>((power + divisor_ - 1) / divisor_);
}

Clock::Clock(Processor processor, std::uint32_t clock_khz)
    : processor_(processor), costs_(&costs_of(processor)), clock_khz_(clock_khz == 0 ? 1 : clock_khz) {
    // 8 MHz: 125 ns per cycle; 4.77 MHz: 100000 ns per 477 cycles. The reduced fraction keeps every
    // product below 10^11, so no conversion needs more than 64 bits.
    auto g = std::gcd<std::uint64_t, std::uint64_t>(kNanosecondsPerKilohertzCycle, clock_khz_);
    ns_per_ = kNanosecondsPerKilohertzCycle / g;
    cycles_per_ = clock_khz_ / g;
    by_ns_per_ = Divider(ns_per_);
    by_cycles_per_ = Divider(cycles_per_);
    product_below_ = (Cycles{1} << 63) / ns_per_;
}

}  // namespace glyph::pc::hw
