// Keys from a byte stream: standard input redirected from a pipe or a file.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "pc/user_io/user_io.h"

namespace glyph::pc {

std::optional<UserEvent> StreamInput::take(bool block) {
    while (!ended_) {
        if (!block) {
            pollfd request{.fd = fd_, .events = POLLIN, .revents = 0};
            int ready = ::poll(&request, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            // Readable, hung up or in error: the read below tells which. Otherwise nothing yet.
            if (ready == 0) return std::nullopt;
        }
        unsigned char byte = 0;
        ssize_t got = ::read(fd_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block) return std::nullopt;
            pollfd request{.fd = fd_, .events = POLLIN, .revents = 0};
            ::poll(&request, 1, -1);
            continue;
        }
        if (got <= 0) {
            ended_ = true;
            break;
        }
        bool lf_after_cr = after_cr_ && byte == '\n';
        after_cr_ = byte == '\r';
        if (lf_after_cr) continue;
        return UserEvent{
            .kind = UserEvent::Kind::Keystroke, .word = us_keystroke_for(byte), .shift_flags = 0, .at = {}};
    }
    return UserEvent{.kind = UserEvent::Kind::End, .word = 0, .shift_flags = 0, .at = {}};
}

std::optional<UserEvent> StreamInput::poll(Time /*now*/) { return take(false); }

UserEvent StreamInput::wait(Time /*now*/) { return *take(true); }

}  // namespace glyph::pc
