// Standard output to a file descriptor.
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "pc/user_io/user_io.h"

namespace glyph::pc {

void StreamOutput::write(std::string_view bytes) {
    while (!bytes.empty() && !broken_) {
        std::size_t piece = bytes.size();
        if (before_blocking_) {
            // A descriptor that takes a write takes PIPE_BUF bytes without blocking.
            piece = std::min<std::size_t>(piece, PIPE_BUF);
            pollfd ready{fd_, POLLOUT, 0};
            if (::poll(&ready, 1, 0) == 0) std::exchange(before_blocking_, nullptr)();
        }
        ssize_t written = ::write(fd_, bytes.data(), piece);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            broken_ = true;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Nothing is held back: every write goes through at once.
void StreamOutput::flush() {}

}  // namespace glyph::pc
