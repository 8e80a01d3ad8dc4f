// The user's keys from a terminal in raw mode: reading, the escape timeout, the protocol negotiation.
#include "pc/term/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace glyph::term {
namespace {

// The kitty keyboard query, then the primary device attributes query that every terminal answers, so
// that the answer to the second tells that the first got none (sw.kovidgoyal.net/kitty/
// keyboard-protocol, "Detection of support for this protocol").
constexpr std::string_view kKittyQuery = "\x1B[?u\x1B[c";

// Repeats after partial writes and EINTR. Any other failure drops the rest without a report, so a
// query that could not be sent shows up only as a missing reply.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// The descriptor stays the caller's to close. Terminal::restore() passes -1 and an empty hook
// before closing its pipe, so fill() polls the terminal alone from then on.
void TerminalInput::set_wake(int fd, std::function<void()> on_wake) {
    wake_fd_ = fd;
    on_wake_ = std::move(on_wake);
}

// Does one poll and at most one read, so it may return early with nothing queued; callers look at
// the queue again. A negative timeout waits without limit.
void TerminalInput::fill(std::chrono::milliseconds timeout) {
    if (ended_) return;
    last_fill_ = std::chrono::steady_clock::now();
    pollfd descriptors[2] = {{.fd = fd_, .events = POLLIN, .revents = 0},
                             {.fd = wake_fd_, .events = POLLIN, .revents = 0}};
    nfds_t const count = wake_fd_ >= 0 ? 2 : 1;
    int ready = ::poll(descriptors, count, static_cast<int>(timeout.count() < 0 ? -1 : timeout.count()));
    if (ready < 0) {
        // A signal such as SIGWINCH interrupts poll even with SA_RESTART. That is not the end of
        // input: the byte its handler wrote stays in the pipe for the next fill().
        if (errno != EINTR) ended_ = true;
        return;
    }
    if (ready == 0) return;
    if (count == 2 && descriptors[1].revents != 0) {
        char drain[64];
        // Empties the pipe, or the next poll would return at once for the same resize. The loop
        // ends because the pipe's read end is non-blocking.
        while (::read(wake_fd_, drain, sizeof drain) > 0) {
        }
        if (on_wake_) on_wake_();
    }
    // Only the wake pipe was ready; with VMIN at 1 a read here could block until a key is pressed.
    if (descriptors[0].revents == 0) return;
    char buffer[4096];
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        // End of file, or EIO once the terminal has hung up.
        ended_ = true;
        return;
    }
    last_byte_ = std::chrono::steady_clock::now();
    decode(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// Empty input means the escape timeout has passed and the decoder must settle what it holds.
// Protocol replies go into members rather than the queue, so they never reach the program as keys.
void TerminalInput::decode(std::string_view bytes) {
    std::vector<KeyEvent> events;
    if (bytes.empty()) {
        decoder_.expire(events);
    } else {
        decoder_.feed(bytes, events);
    }
    for (auto const& e : events) {
        switch (e.kind) {
            case KeyEvent::Kind::Keystroke:
                queue_.push_back(
                    {.event = {.kind = pc::UserEvent::Kind::Keystroke, .word = e.word, .shift_flags = 0, .at = {}}});
                break;
            case KeyEvent::Kind::Modifiers:
                queue_.push_back({.event = {.kind = pc::UserEvent::Kind::Modifiers,
                                            .word = 0,
                                            .shift_flags = e.shift_flags,
                                            .at = {}},
                                  .release_after_key = e.release_after_key});
                break;
            case KeyEvent::Kind::Break:
                queue_.push_back(
                    {.event = {.kind = pc::UserEvent::Kind::Break, .word = 0, .shift_flags = 0, .at = {}}});
                break;
            case KeyEvent::Kind::KittyFlags: kitty_reply_ = e.reply; break;
            case KeyEvent::Kind::DeviceAttributes: attributes_reply_ = true; break;
        }
    }
}

void TerminalInput::expire_if_due() {
    if (!decoder_.pending()) return;
    // After the end of input no byte can complete the sequence, so it is settled without waiting.
    if (ended_ || std::chrono::steady_clock::now() - last_byte_ >= kEscapeTimeout) decode({});
}

// With `waiting` set, the front event is handed out whatever its time; otherwise it may be held
// back, and everything behind it too, which keeps the order.
std::optional<pc::UserEvent> TerminalInput::take(Time now, bool waiting) {
    if (queue_.empty()) return std::nullopt;
    Queued& front = queue_.front();
    if (front.release_after_key && queue_.size() > 1) {
        // The next key is already there: the modifier was let go before it.
        front.event.at.reset();
    } else if (front.event.at && *front.event.at > now && !waiting) {
        return std::nullopt;
    }
    bool const keystroke = front.event.kind == pc::UserEvent::Kind::Keystroke;
    // Spaces out typed-ahead keys for a program that polls; a blocked wait() skips the gap.
    if (keystroke && !waiting && last_keystroke_ && now < *last_keystroke_ + kTypeAheadGap) return std::nullopt;
    pc::UserEvent event = front.event;
    queue_.pop_front();
    if (keystroke) last_keystroke_ = now;
    // The release's delay counts from the moment its key is taken, not from when it was decoded,
    // so a slow reader still sees the modifier held after the key.
    if (event.kind == pc::UserEvent::Kind::Keystroke && !queue_.empty() && queue_.front().release_after_key)
        queue_.front().event.at = now + kHeldModifierRelease;
    return event;
}

// Looks past keys still queued and removes only the first Break; the others keep their order. It
// reads the terminal every time, without poll()'s interval.
bool TerminalInput::take_break() {
    fill(std::chrono::milliseconds(0));
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->event.kind == pc::UserEvent::Kind::Break) {
            queue_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<pc::UserEvent> TerminalInput::poll(Time now) {
    // Limits system calls in a tight polling loop; queued events are still served between reads.
    if (std::chrono::steady_clock::now() - last_fill_ >= kTerminalPollInterval) fill(std::chrono::milliseconds(0));
    expire_if_due();
    return take(now, false);
}

std::optional<pc::UserEvent> TerminalInput::wait_for(Time now, std::chrono::milliseconds timeout) {
    expire_if_due();
    if (auto event = take(now, false)) return event;
    if (ended_) return std::nullopt;
    if (decoder_.pending()) {
        // A lone ESC is the Esc key once its timeout has passed: wait no longer than that.
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            kEscapeTimeout - (std::chrono::steady_clock::now() - last_byte_));
        // std::clamp needs `timeout` to be zero or more here.
        timeout = std::clamp(rest, std::chrono::milliseconds(0), timeout);
    }
    fill(timeout);
    expire_if_due();
    // `now` is still the time from before the wait, so an event due later than that stays queued.
    return take(now, false);
}

pc::UserEvent TerminalInput::wait(Time now) {
    for (;;) {
        expire_if_due();
        if (auto event = take(now, true)) return *event;
        // Checked after take(), so keys read before the input ended are delivered first; after
        // them every call returns End.
        if (ended_) return {.kind = pc::UserEvent::Kind::End, .word = 0, .shift_flags = 0, .at = {}};
        if (decoder_.pending()) {
            auto waited = std::chrono::steady_clock::now() - last_byte_;
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(kEscapeTimeout - waited);
            fill(rest.count() > 0 ? rest : std::chrono::milliseconds(0));
        } else {
            fill(std::chrono::milliseconds(-1));
        }
    }
}

bool TerminalInput::negotiate_keyboard_protocol(int output_fd, std::chrono::milliseconds reply_timeout) {
    auto ask = [&](std::string_view query) {
        kitty_reply_.reset();
        attributes_reply_ = false;
        write_all(output_fd, query);
        auto deadline = std::chrono::steady_clock::now() + reply_timeout;
        // Keys typed meanwhile are decoded into the queue and kept for later.
        while (!attributes_reply_ && !ended_) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            fill(left);
        }
    };
    ask(kKittyQuery);
    if (!kitty_reply_) return false;
    write_all(output_fd, "\x1B[>" + std::to_string(kKittyFlagsWanted) + "u");
    // Asks again to learn which flags the terminal really took.
    ask(kKittyQuery);
    // Modifier keys are seen on their own only with event types (2) and all keys as escape codes (8).
    constexpr unsigned kModifierKeyFlags = 2 | 8;
    // A reply of 11 contains both 2 and 8 and passes; 3 lacks 8 and does not. Without a second
    // reply the result is false, though the pushed flags still need the pop, hence the true below.
    decoder_.set_modifier_keys_reported(kitty_reply_ && (*kitty_reply_ & kModifierKeyFlags) == kModifierKeyFlags);
    return true;
}

}  // namespace glyph::term
