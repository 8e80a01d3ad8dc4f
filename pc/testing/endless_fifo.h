// A FIFO that never ends, for tests of readers that must stop at a limit: a thread writes one byte
// over and over (blanks, say) until the reader closes its end. The FIFO is made at `path`; the object
// waits for the thread when it goes, opening the FIFO itself when no reader ever did.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace glyph::testkit {

class EndlessFifo {
public:
    EndlessFifo(std::filesystem::path path, char byte) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path_.string());
        writer_ = std::thread([this, byte] {
            // A reader that closes makes write() fail with EPIPE in this thread, not end the process.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            int const fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd < 0) return;
            std::string const block(64 * 1024, byte);
            while (::write(fd, block.data(), block.size()) > 0 || errno == EINTR) {
            }
            ::close(fd);
        });
    }
    ~EndlessFifo() {
        // A reader that never came: this end opens it, so that the writer's open returns, and closes it.
        int const fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        writer_.join();
    }
    EndlessFifo(EndlessFifo const&) = delete;
    EndlessFifo& operator=(EndlessFifo const&) = delete;

private:
    std::filesystem::path path_;
    std::thread writer_;
};

}  // namespace glyph::testkit
