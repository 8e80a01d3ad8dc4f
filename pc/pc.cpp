// The non-virtual parts of the PC interface: word access, formatted output, program exit.
#include "pc/pc.h"

#include <cstdio>
#include <string>

namespace glyph::pc {

std::uint16_t Pc::peek_word(std::uint16_t segment, std::uint16_t offset) {
    auto low = peek(segment, offset);
    auto high = peek(segment, static_cast<std::uint16_t>(offset + 1));
    return static_cast<std::uint16_t>(low | (high << 8));
}

void Pc::poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    poke(segment, offset, static_cast<std::uint8_t>(value & 0xFF));
    poke(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

void Pc::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

void Pc::vprint(const char* format, std::va_list args) {
    std::va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return;
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    dos_write(text);
}

// The literal calls: what every implementation's sequence must come to.
void Pc::port_out_sequence(std::span<PortStep const> steps) {
    for (PortStep const& step : steps) {
        port_out(step.port, step.value);
        if (step.loops > 0) loop_instructions(step.loops);
        if (step.nops > 0) no_operations(step.nops);
    }
}

// The literal calls: what every implementation's answered write must come to.
PollResult Pc::answered_write(AnsweredWrite const& write) {
    disable_interrupts();
    std::uint16_t word = peek_word(write.segment, write.offset);
    poke_word(write.segment, write.offset, static_cast<std::uint16_t>(word & ~write.clear));
    (void)poll_port(write.status_port, write.status_free, write.status_limit);
    port_out(write.data_port, write.value);
    enable_interrupts();
    return poll_word(write.segment, write.offset, write.answered, write.answer_limit);
}

// The literal calls: what every implementation's handshake write must come to.
void Pc::handshake_write(HandshakeWrite const& write) {
    (void)poll_port(write.status_port, write.ready, write.limit);
    port_out(write.data_port, write.value);
    (void)poll_port(write.status_port, write.first, write.limit);
    (void)poll_port(write.status_port, write.second, write.limit);
}

// The literal loops: what every implementation's waits must come to.
PollResult Pc::poll_port(Port port, PollUntil until, std::uint32_t limit) {
    PollResult result;
    while (result.polls < limit) {
        result.value = port_in(port);
        ++result.polls;
        if (until.met(result.value)) {
            result.met = true;
            break;
        }
    }
    return result;
}

PollResult Pc::poll_word(std::uint16_t segment, std::uint16_t offset, PollUntil until, std::uint32_t limit) {
    PollResult result;
    while (result.polls < limit) {
        result.value = peek_word(segment, offset);
        ++result.polls;
        if (until.met(result.value)) {
            result.met = true;
            break;
        }
    }
    return result;
}

PollResult Pc::poll_key_status(std::uint32_t limit) {
    PollResult result;
    while (result.polls < limit) {
        auto word = bios_key_status();
        ++result.polls;
        if (word) {
            result.value = *word;
            result.met = true;
            break;
        }
    }
    return result;
}

PollResult Pc::poll_input_status(std::uint32_t limit, std::uint64_t passes) {
    PollResult result;
    while (result.polls < limit) {
        bool waiting = dos_input_status();
        ++result.polls;
        if (waiting) {
            result.met = true;
            break;
        }
        if (passes > 0) counted_loop(passes);
    }
    return result;
}

void Pc::exit_program(int code) { throw ProgramExit{code}; }

int run_program(Program program, Pc& pc, std::vector<std::string> const& args) {
    try {
        return program(pc, args);
    } catch (ProgramExit const& exit) {
        return exit.code;
    }
}

}  // namespace glyph::pc
