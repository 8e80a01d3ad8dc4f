// Standard output to a file descriptor.
#include <unistd.h>

#include <cerrno>

#include "pc/user_io/user_io.h"

namespace glyph::pc {

void StreamOutput::write(std::string_view bytes) {
    while (!bytes.empty() && !broken_) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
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
