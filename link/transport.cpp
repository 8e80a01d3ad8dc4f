// The link's transport: a sequence of bytes to the keyboard on the machine class's path, the
// keystrokes read back, and the pacing delay.
//
// Three paths:
//   - XT class: each byte is clocked out on the keyboard clock line by whole-byte writes to port B of
//     the 8255 (port 0x61), with interrupts off, every interrupt line masked and the DMA controller
//     stopped for the length of one byte;
//   - AT class: each byte goes through the 8042 (ports 0x60/0x64); the keyboard's ACK or RESEND shows
//     in the BIOS flag word at 0040:0097, set by the BIOS keyboard interrupt handler;
//   - class 3: each byte goes through the byte interface at 0x68 with the status handshake at 0x6A.
// Every count below is the count the programs run; each wait is a bounded loop that goes on silently
// when it runs out, since the keyboard's only feedback is a later keystroke.
// Port and bit facts: reference/pc-hardware.md (8255 port B, 8259 mask, 8237 command register, 8042
// status, BIOS data area 0040:0097).
#include <algorithm>
#include <array>
#include <span>

#include "link/command_builders.h"
#include "link/commands.h"
#include "link/link.h"

namespace glyph::link {

namespace {

namespace port {
constexpr pc::Port kDmaCommand = 0x08;        // 8237 command register
constexpr pc::Port kInterruptMask = 0x21;     // 8259 interrupt mask register
constexpr pc::Port kControllerData = 0x60;    // 8042 data
constexpr pc::Port kPortB = 0x61;             // 8255 port B
constexpr pc::Port kControllerStatus = 0x64;  // 8042 status
constexpr pc::Port kModel30Data = 0x68;       // class-3 keyboard interface, data
constexpr pc::Port kModel30Status = 0x6A;     // class-3 keyboard interface, status
}  // namespace port

// 8237 command register: bit 2 set disables the controller (DMA channel 0 refreshes memory on the
// XT, so it must not steal cycles from the bit timing).
constexpr std::uint8_t kDmaDisabled = 0b0000'0100;
constexpr std::uint8_t kDmaEnabled = 0b0000'0000;
constexpr std::uint8_t kAllInterruptsMasked = 0xFF;

// Port B of the 8255, written whole, never read back:
//   bit 7  1 keeps the PC's own keyboard receiver (shift register and IRQ 1) cleared
//   bit 6  keyboard clock line: 0 holds it low
//   bit 3  set throughout
//   bits 1, 0  speaker, off
constexpr std::uint8_t kClockReleased = 0b1100'1000;  // 0xC8: a 1
constexpr std::uint8_t kClockLow = 0b1000'1000;       // 0x88: a 0
constexpr std::uint8_t kPortBNormal = 0b0100'1000;    // 0x48: keyboard enabled, clock released

// 8042 status register bit 1: input buffer full (the controller has not taken the last byte).
constexpr std::uint8_t kInputBufferFull = 0b0000'0010;
constexpr std::uint32_t kInputBufferReads = 65536;
constexpr std::uint32_t kAckPolls = 6656;
constexpr int kAtAttempts = 3;

// BIOS data area 0040:0097, read and written as a word with the byte above it unchanged.
constexpr std::uint16_t kAckReceived = 0b0001'0000;
constexpr std::uint16_t kResendReceived = 0b0010'0000;
constexpr std::uint16_t kTransmitError = 0b1000'0000;

// Class-3 interface status: bit 4 set when it takes a byte, bit 3 a handshake line that drops to 0
// and comes back to 1 after every byte.
constexpr std::uint8_t kModel30Ready = 0b0001'0000;
constexpr std::uint8_t kModel30Handshake = 0b0000'1000;
constexpr std::uint32_t kModel30StatusReads = 3001;

// The XT path's bit timing per speed class, in executions of LOOP and of NOP. Classes 0 and 4 (and
// any other value) share the last row. These counts define the timing the keyboard's receiver was
// built for; the virtual PC charges each at the processor's cost.
struct XtTiming {
    std::uint32_t release_loops;  // after each release of the clock line
    std::uint32_t hold_loops;     // the clock held low before the byte
    std::uint32_t cell_loops;     // each bit cell: LOOP iterations, then
    std::uint32_t cell_nops;      //   no-operations
};
// clang-format off
constexpr std::array<XtTiming, 5> kXtTimings{{
    //  release  hold  cell loops  cell NOPs
    {   7,       70,   7,          6  },   // 0: not configured, as 4
    {   0,      500,   0,         11  },   // 1: 4 MHz
    {   3,       65,   0,         22  },   // 2: 6 MHz
    {   5,       68,   5,          9  },   // 3: 8 MHz
    {   7,       70,   7,          6  },   // 4: 10 MHz and faster
}};
// clang-format on

XtTiming const& xt_timing(std::int16_t speed_class) {
    if (speed_class < 1 || speed_class > 4) return kXtTimings[4];
    return kXtTimings[static_cast<std::size_t>(speed_class)];
}

// A LOOP with a count of 0 would run 65536 times on the processor; a count of 0 in the table means no
// loop at all, as it does in a pc::PortStep, whose counts are 16 bits wide.
constexpr bool fits_a_step(XtTiming const& t) {
    constexpr std::uint32_t kMost = 0xFFFF;
    return t.release_loops <= kMost && t.hold_loops <= kMost && t.cell_loops <= kMost && t.cell_nops <= kMost;
}
static_assert(std::ranges::all_of(kXtTimings, fits_a_step));

// The number of bytes a call hands over: count - 1, within the 254 an 8-bit count allows.
int bytes_of_count(int count) { return std::clamp(count - 1, 0, 254); }

// Class 3, in one call: the status port read until the interface is ready, the byte, then the status
// read until the handshake drops and until it comes back, each wait at most kModel30StatusReads reads.
void model30_transmit(pc::Pc& pc, std::uint8_t byte) {
    pc.handshake_write(pc::HandshakeWrite{
        .status_port = port::kModel30Status,
        .limit = kModel30StatusReads,
        .ready = {.mask = kModel30Ready, .value = kModel30Ready},
        .data_port = port::kModel30Data,
        .value = byte,
        .first = {.mask = kModel30Handshake, .value = 0},
        .second = {.mask = kModel30Handshake, .value = kModel30Handshake},
    });
}

void model30_send_sequence(pc::Pc& pc, std::span<const std::uint8_t> bytes) {
    for (std::uint8_t byte : bytes) {
        // Every byte from 0x80 up goes out as the escape 0xE0 and its low seven bits.
        if (byte & 0x80) {
            model30_transmit(pc, kHighBitEscape);
            model30_transmit(pc, static_cast<std::uint8_t>(byte & 0x7F));
        } else {
            model30_transmit(pc, byte);
        }
    }
}

}  // namespace

std::int16_t send_sequence(Link& link, int count, std::uint8_t const* bytes) {
    int size = bytes_of_count(count);
    std::span<const std::uint8_t> sent(bytes, static_cast<std::size_t>(size));
    link.pc.trace_link_sequence(sent);
    if (link.machine_class == MachineClass::Model30) {
        model30_send_sequence(link.pc, sent);
    } else {
        send_buffer(link, count, bytes);
    }
    return 0;
}

std::int16_t send_sequence(Link& link, std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 256> buffer{};
    std::size_t size = std::min<std::size_t>(bytes.size(), 254);
    std::copy_n(bytes.begin(), size, buffer.begin());
    return send_sequence(link, static_cast<int>(size) + 1, buffer.data());
}

std::int16_t send_sequence(Link& link, Command const& command) {
    std::array<std::uint8_t, Command::kCapacity + 1> buffer{};
    std::ranges::copy(command.bytes(), buffer.begin());
    return send_sequence(link, static_cast<int>(command.size()) + 1, buffer.data());
}

std::uint8_t send_buffer(Link& link, int count, std::uint8_t const* bytes) {
    int size = bytes_of_count(count);
    LinkState state{.machine_class = link.machine_class,
                    .speed_class = link.speed_class,
                    .count = static_cast<std::uint8_t>(size + 1),
                    .failure = 0};
    for (int i = 0; i < size; ++i) {
        send_byte(link.pc, state, bytes[i]);
        --state.count;
    }
    return state.failure;
}

void send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte) {
    if (state.machine_class != MachineClass::At) {
        xt_send_byte(pc, state, byte);
        return;
    }
    // The AT path escapes only 0xE0 and up: those are the bytes an 8042 and the keyboard treat as
    // prefixes of their own.
    if (byte >= kHighBitEscape) {
        at_send_byte(pc, state, kHighBitEscape);
        at_send_byte(pc, state, static_cast<std::uint8_t>(byte & 0x7F));
    } else {
        at_send_byte(pc, state, byte);
    }
}

void at_send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte) {
    using pc::memory::kBiosDataSegment;
    using pc::memory::kControllerFlags;
    // Each attempt, in one call: interrupts off, ACK and RESEND cleared in the flags, the wait until the
    // controller takes a byte (one that never empties its input buffer gets the byte anyway), the byte,
    // interrupts on (the flags are set by the keyboard interrupt handler), and the wait until ACK or
    // RESEND shows: ACK ends the byte, RESEND (or no answer) starts the next attempt.
    pc::AnsweredWrite const write{
        .segment = kBiosDataSegment,
        .offset = kControllerFlags,
        .clear = kAckReceived | kResendReceived,
        .status_port = port::kControllerStatus,
        .status_free = {.mask = kInputBufferFull, .value = 0},
        .status_limit = kInputBufferReads,
        .data_port = port::kControllerData,
        .value = byte,
        .answered = {.mask = kAckReceived | kResendReceived, .value = 0, .equal = false},
        .answer_limit = kAckPolls,
    };
    for (int attempt = 0; attempt < kAtAttempts; ++attempt) {
        pc::PollResult answer = pc.answered_write(write);
        if (answer.met && (answer.value & kAckReceived)) return;
    }
    std::uint16_t flags = pc.peek_word(kBiosDataSegment, kControllerFlags);
    pc.poke_word(kBiosDataSegment, kControllerFlags, static_cast<std::uint16_t>(flags | kTransmitError));
    state.failure = 0xFF;
}

namespace {

// One byte's port writes with their waits, in the order they go out; the data cells and the mask's
// restore are filled in per byte.
constexpr std::size_t kXtSteps = 18;
constexpr std::size_t kFirstDataCell = 6;  // after the mask, the DMA, release, hold, release, start cell
constexpr std::size_t kMaskRestore = kXtSteps - 1;
using XtSteps = std::array<pc::PortStep, kXtSteps>;

constexpr XtSteps xt_steps(XtTiming const& timing) {
    XtSteps steps{};
    std::size_t n = 0;
    auto out = [&](pc::Port where, std::uint8_t value, std::uint32_t loops = 0, std::uint32_t nops = 0) {
        // fits_a_step: every count fits a step's 16 bits
        steps[n++] = pc::PortStep{where, value, static_cast<std::uint16_t>(loops), static_cast<std::uint16_t>(nops)};
    };
    out(port::kInterruptMask, kAllInterruptsMasked);
    out(port::kDmaCommand, kDmaDisabled);

    // The keyboard sees a release, a hold and a release before the start cell.
    out(port::kPortB, kClockReleased, timing.release_loops);
    out(port::kPortB, kClockLow, timing.hold_loops);
    out(port::kPortB, kClockReleased, timing.release_loops);

    // Nine cells for every speed class: the start cell, then the data bits, least significant first.
    out(port::kPortB, kClockLow, timing.cell_loops, timing.cell_nops);
    for (int bit = 0; bit < 8; ++bit) out(port::kPortB, kClockLow, timing.cell_loops, timing.cell_nops);

    out(port::kPortB, kClockReleased, timing.release_loops);

    out(port::kDmaCommand, kDmaEnabled);
    out(port::kPortB, kPortBNormal);
    out(port::kInterruptMask, 0);  // the mask as it was
    return steps;
}

constexpr auto kXtByteSteps = [] {
    std::array<XtSteps, kXtTimings.size()> all{};
    for (std::size_t i = 0; i < kXtTimings.size(); ++i) all[i] = xt_steps(kXtTimings[i]);
    return all;
}();
static_assert(kXtByteSteps[3][kFirstDataCell - 1].value == kClockLow);
static_assert(kXtByteSteps[3][kFirstDataCell + 8].value == kClockReleased);
static_assert(kXtByteSteps[3][kMaskRestore].port == port::kInterruptMask);

}  // namespace

void xt_send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte) {
    XtTiming const& timing = xt_timing(state.speed_class);
    XtSteps steps = kXtByteSteps[static_cast<std::size_t>(&timing - kXtTimings.data())];

    pc.disable_interrupts();
    std::uint8_t kept_mask = pc.port_in(port::kInterruptMask);
    // A 1 releases the clock line (bit 6), a 0 holds it low: the eight cells' values of each byte, one
    // value a byte of a word, least significant bit first.
    static_assert(kClockReleased == (kClockLow | 0b0100'0000));
    static constexpr auto kCellValues = [] {
        std::array<std::uint64_t, 256> all{};
        for (std::size_t b = 0; b < all.size(); ++b)
            for (std::size_t bit = 0; bit < 8; ++bit)
                all[b] |= std::uint64_t{static_cast<std::uint8_t>(kClockLow | ((b >> bit) & 1) << 6)} << (8 * bit);
        return all;
    }();
    std::uint64_t const cells = kCellValues[byte];
#pragma GCC unroll 8
    for (std::size_t bit = 0; bit < 8; ++bit)
        steps[kFirstDataCell + bit].value = static_cast<std::uint8_t>(cells >> (8 * bit));
    steps[kMaskRestore].value = kept_mask;
    // The byte's writes with their waits, clocked out in one call.
    pc.port_out_sequence(steps);
    pc.enable_interrupts();
}

int read_answer(Link& link, AnswerBuffer& answer) {
    // Polls in a row before the reader gives up; the last of them is made but not looked at.
    constexpr std::uint32_t kPollsInARow = 2560;
    constexpr int kMaxTaken = 255;
    int taken = 0;
    int stored = 0;
    std::uint32_t polls = 0;
    for (;;) {
        pc::PollResult waiting = link.pc.poll_key_status(kPollsInARow - polls);
        polls += waiting.polls;
        if (polls == kPollsInARow) break;
        std::optional<pc::KeystrokeWord> word = link.pc.bios_read_key();
        if (!word) break;
        if (++taken == kMaxTaken) break;
        answer[static_cast<std::size_t>(stored++)] = *word;
        polls = 0;
    }
    answer[static_cast<std::size_t>(stored)] = 0;
    return taken;
}

std::uint64_t busy_wait_passes(Link const& link, int n) {
    long scaled = n;
    if (link.client == Client::Deckedit) {
        // The editor scales its XT waits by the processor's speed; products truncate toward zero.
        if (link.machine_class == MachineClass::Xt) {
            switch (link.speed_class) {
                case 2: scaled = n * 3L / 2; break;
                case 3: scaled = n * 2L; break;
                case 4: scaled = n * 5L / 2; break;
                default: scaled = n; break;
            }
        } else if (link.machine_class == MachineClass::At) {
            scaled = n * 2L;
        }
    } else if (link.machine_class == MachineClass::At) {
        scaled = n * 2L;
    }
    // An outer and an inner counter from 0 to n': n' squared empty steps.
    if (scaled <= 0) return 0;
    return static_cast<std::uint64_t>(scaled) * static_cast<std::uint64_t>(scaled);
}

int busy_wait(Link& link, int n) {
    if (auto passes = busy_wait_passes(link, n); passes > 0) link.pc.counted_loop(passes);
    return 0;
}

}  // namespace glyph::link
