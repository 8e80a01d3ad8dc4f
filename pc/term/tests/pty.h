// A pseudo-terminal pair for tests: the program's side is a real terminal device; the test plays the
// terminal emulator on the other side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace glyph::term::testing {

// The program's side in raw mode, as Terminal sets it.
inline void make_raw(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(fd, TCSANOW, &modes);
}

struct Pty {
    Pty(int columns = 80, int rows = 25) {
        emulator = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(emulator);
        ::unlockpt(emulator);
        device = ::open(::ptsname(emulator), O_RDWR | O_NOCTTY);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ::ioctl(device, TIOCSWINSZ, &size);
    }
    ~Pty() {
        if (device >= 0) ::close(device);
        if (emulator >= 0) ::close(emulator);
    }
    // What the user types (the emulator sends it to the program).
    void type(std::string_view bytes) const { (void)!::write(emulator, bytes.data(), bytes.size()); }
    // What the program wrote, waiting up to `timeout_ms` for the first byte.
    std::string received(int timeout_ms = 60'000) const {
        std::string text;
        pollfd descriptor{.fd = emulator, .events = POLLIN, .revents = 0};
        while (::poll(&descriptor, 1, text.empty() ? timeout_ms : 20) > 0) {
            char buffer[4096];
            ssize_t n = ::read(emulator, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    // Waits until the program's side has at least `count` bytes to read: what the user typed has passed
    // the line discipline (it does so asynchronously). The bound only turns a hang into a failure.
    bool typed_arrived(int count) const {
        for (int waited_ms = 0; waited_ms < 120'000; ++waited_ms) {
            int ready = 0;
            if (::ioctl(device, FIONREAD, &ready) == 0 && ready >= count) return true;
            ::usleep(1000);
        }
        return false;
    }
    void hang_up() {
        ::close(emulator);
        emulator = -1;
    }

    int emulator = -1;
    int device = -1;
};

}  // namespace glyph::term::testing
