// The framing every program puts around its commands: discarding old keystrokes, entering and
// leaving the keyboard's command mode, and the identification query with the programmability rule.
//
// The keyboard answers only with keystrokes, read through the DOS console (input status, then
// character input without echo), so a keystroke typed earlier must be gone before a question is
// asked: every query and every enter_command_mode starts by draining.
#include "link/command_builders.h"
#include "link/link.h"

namespace glyph::link {

namespace {

constexpr int kCommandModeWait = 20;

// Polls and waits of the identification query per client.
struct IdentificationPolls {
    int polls;
    int wait;
};
IdentificationPolls identification_polls(Client client) {
    switch (client) {
        case Client::Deckmime: return {560, 10};
        case Client::Deckedit: return {560, 40};
        case Client::Deckpoke:
        case Client::Deckfont:
        case Client::Deckload: break;
    }
    return {70, 40};
}

// DECKMIME paces its command-mode frame only on the XT path.
bool waits_after_frame(Link const& link) {
    return link.client != Client::Deckmime || link.machine_class == MachineClass::Xt;
}

}  // namespace

void drain_keyboard(Link& link) {
    while (link.pc.dos_input_status()) {
        if (!link.pc.dos_read_char()) break;
    }
}

void enter_command_mode(Link& link, Drain drain) {
    if (drain == Drain::Discard) drain_keyboard(link);
    send_sequence(link, command::command_mode_on());
    if (waits_after_frame(link)) busy_wait(link, kCommandModeWait);
    link.command_mode = true;
}

void leave_command_mode(Link& link) {
    send_sequence(link, command::command_mode_off());
    if (waits_after_frame(link)) busy_wait(link, kCommandModeWait);
    link.command_mode = false;
}

std::uint8_t identification_query(Link& link, int polls, int wait) {
    drain_keyboard(link);
    if (link.client == Client::Deckload || link.client == Client::Deckmime) {
        // The loaders release the two Shift states first, so that the answering key press is read
        // as its unshifted character.
        using pc::memory::kBiosDataSegment;
        using pc::memory::kShiftFlags;
        std::uint8_t flags = link.pc.peek(kBiosDataSegment, kShiftFlags);
        link.pc.poke(kBiosDataSegment, kShiftFlags, static_cast<std::uint8_t>(flags & ~0b0000'0011));
    }
    send_sequence(link, command::identification_query());
    // Until a character waits, with the pacing delay after every poll that finds none.
    if (polls > 0) link.pc.poll_input_status(static_cast<std::uint32_t>(polls), busy_wait_passes(link, wait));
    if (!link.pc.dos_input_status()) return 0;
    std::optional<std::uint8_t> character = link.pc.dos_read_char();
    if (!character) return 0;
    if (*character >= 'A' && *character <= 'Z') return static_cast<std::uint8_t>(*character + 32);
    return *character;
}

std::uint8_t identification_query(Link& link) {
    IdentificationPolls p = identification_polls(link.client);
    return identification_query(link, p.polls, p.wait);
}

void require_programmable(Link& link, std::uint8_t answer) {
    // Below the blank: no answer, a control character, or the 0 that starts an extended key.
    if (answer < 0x20) {
        link.pc.print("\n\n Tastatur nicht programmierbar !\n");
        link.pc.exit_program(1);
    }
}

}  // namespace glyph::link
