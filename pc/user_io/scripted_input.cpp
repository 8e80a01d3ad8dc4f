// Keys from a script, for tests.
#include "pc/user_io/user_io.h"

namespace glyph::pc {

void ScriptedInput::push(UserEvent event) { events_.push_back(event); }

void ScriptedInput::push_text(std::string_view text, std::optional<Time> at) {
    // Reading as unsigned char keeps bytes from 0x80 up positive, so 0x81 reaches us_keystroke_for
    // as 129.
    for (unsigned char c : text) {
        push(UserEvent{.kind = UserEvent::Kind::Keystroke, .word = us_keystroke_for(c), .at = at});
        // Later keystrokes need no time of their own: they queue behind the first, which holds
        // them back until its time.
        at.reset();
    }
}

void ScriptedInput::push_key(std::uint16_t word, std::optional<Time> at) {
    push(UserEvent{.kind = UserEvent::Kind::Keystroke, .word = word, .at = at});
}

void ScriptedInput::push_extended(std::uint8_t scan_code, std::optional<Time> at) {
    // The character byte stays 0: scan code 0x48 gives word 0x4800.
    push_key(static_cast<std::uint16_t>(scan_code << 8), at);
}

void ScriptedInput::push_modifiers(std::uint8_t shift_flags, std::optional<Time> at) {
    push(UserEvent{.kind = UserEvent::Kind::Modifiers, .shift_flags = shift_flags, .at = at});
}

void ScriptedInput::push_break(std::optional<Time> at) { push(UserEvent{.kind = UserEvent::Kind::Break, .at = at}); }

void ScriptedInput::push_end(std::optional<Time> at) { push(UserEvent{.kind = UserEvent::Kind::End, .at = at}); }

// The queue must not be empty, since front() is read unchecked; poll() and wait() both test for
// that first.
UserEvent ScriptedInput::take() {
    UserEvent event = events_.front();
    // An End stays at the head: input that has ended does not start again.
    if (event.kind != UserEvent::Kind::End) events_.pop_front();
    return event;
}

std::optional<UserEvent> ScriptedInput::poll(Time now) {
    if (events_.empty()) return std::nullopt;
    // Only the head is checked, so an untimed event behind a timed one waits too.
    if (events_.front().at && *events_.front().at > now) return std::nullopt;
    return take();
}

std::optional<Time> ScriptedInput::next_event_at() const {
    if (events_.empty()) return std::nullopt;
    return events_.front().at.value_or(Time{0});
}

UserEvent ScriptedInput::wait(Time /*now*/) {
    // This End is not queued, so an event pushed afterwards is still delivered.
    if (events_.empty()) return UserEvent{.kind = UserEvent::Kind::End, .word = 0, .shift_flags = 0, .at = {}};
    return take();
}

}  // namespace glyph::pc
