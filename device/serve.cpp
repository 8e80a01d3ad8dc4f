// deckemu serve: the emulated keyboard behind a Unix stream socket, in real time.
#include "device/serve.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "device/glyph_deck.h"
#include "device/state_file.h"
#include "device/state_lock.h"

namespace glyph::device {

namespace {

// As the programs save (host/live_state.h): at most this often while commands change the memory.
constexpr auto kSaveInterval = std::chrono::milliseconds(100);
// The longest single wait, so that a save that falls due is made in time.
constexpr int kPollStepMs = 50;

Nanoseconds monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The keyboard's files, saved as they change: the state file whole, the log by appending its new lines.
class Saver {
public:
    explicit Saver(std::filesystem::path state) : state_(std::move(state)), log_(state_) {}

    void start_run(GlyphDeck const& keyboard) {
        parts_.clear();
        seen_entries_ = 0;
        seen_dropped_ = keyboard.log().dropped();
        seen_commands_ = keyboard.completed_commands();
        log_ = LogFileWriter(state_);
    }
    // Saves when something changed and the interval has passed (always with `now_anyway`).
    bool save(GlyphDeck& keyboard, bool now_anyway, std::string& error) {
        auto const now = std::chrono::steady_clock::now();
        if (!now_anyway && now - last_ < kSaveInterval) return true;
        GlyphDeck const& view = keyboard;
        DeviceLog const& log = view.log();
        std::size_t const total = log.dropped() + log.entries().size();
        bool const memory_changed = view.completed_commands() != seen_commands_ || now_anyway;
        if (!memory_changed && total == seen_entries_ + seen_dropped_) return true;
        last_ = now;
        bool ok = true;
        if (memory_changed) {
            seen_commands_ = view.completed_commands();
            Memory const& memory = now_anyway ? keyboard.memory() : view.memory();
            if (!write_state_text(state_, format_state(memory), error)) ok = false;
        }
        if (log.dropped() != seen_dropped_) {
            parts_.clear();
            seen_dropped_ = log.dropped();
            seen_entries_ = 0;
        }
        std::string part;
        for (std::size_t i = seen_entries_; i < log.entries().size(); ++i) {
            append_entry(part, log.entries()[i]);
            part += '\n';
        }
        seen_entries_ = log.entries().size();
        if (!part.empty()) parts_.push_back(std::make_shared<std::string const>(std::move(part)));
        std::string log_error;
        if (!log_.write(seen_dropped_, parts_, log_error)) {
            if (ok) error = log_error;
            ok = false;
        }
        return ok;
    }

private:
    std::filesystem::path state_;
    LogFileWriter log_;
    LogFileWriter::Parts parts_;
    std::size_t seen_entries_ = 0, seen_dropped_ = 0;
    std::uint64_t seen_commands_ = 0;
    std::chrono::steady_clock::time_point last_{};
};

int listen_at(std::filesystem::path const& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string const name = path.string();
    if (name.size() >= sizeof address.sun_path) {
        error = "the socket's name '" + name + "' is too long (at most " +
                std::to_string(sizeof address.sun_path - 1) + " bytes)";
        return -1;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    // A socket left by a server that was killed is replaced; anything else there is not touched.
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = "'" + name + "' exists and is not a socket: name a free place for the socket";
            return -1;
        }
        int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool const live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            error = "'" + name + "' is in use: another server listens there";
            return -1;
        }
        ::unlink(name.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        error = "cannot listen at '" + name + "': " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// One connection: one program run on the keyboard. Returns false when a signal ends the server
// (`signal` set), true when the client went away.
bool serve_connection(int client, int signals, GlyphDeck& keyboard, Saver& saver, int& signal) {
    Nanoseconds const start = monotonic_ns();
    auto now = [start] { return Time{monotonic_ns() - start}; };
    saver.start_run(keyboard);
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // Every byte that has fallen due goes out, each one at its time.
        for (auto due = keyboard.next_output_time(); due && *due <= now(); due = keyboard.next_output_time()) {
            std::uint8_t byte = keyboard.take_output(now());
            if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) return true;  // the client is gone
        }
        std::string error;
        if (!saver.save(keyboard, false, error)) std::cerr << "deckemu: serve: " << error << "\n";
        // Until the keyboard's next byte is due, to the nanosecond (its answers keep their own timing).
        Nanoseconds wait = kPollStepMs * kMillisecond;
        if (auto due = keyboard.next_output_time()) wait = std::clamp<Nanoseconds>(*due - now(), 0, wait);
        timespec const timeout{static_cast<time_t>(wait / kSecond), static_cast<long>(wait % kSecond)};
        pollfd fds[2] = {{client, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) < 0 && errno != EINTR) return true;
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info) signal = static_cast<int>(info.ssi_signo);
            return false;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            ssize_t n = ::recv(client, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
            for (ssize_t i = 0; i < n; ++i)
                keyboard.receive_byte(now(), cable::Path::At, buffer[static_cast<std::size_t>(i)]);
        }
    }
}

}  // namespace

int serve_keyboard(std::filesystem::path const& state_path, std::filesystem::path const& socket_path) {
    std::string error;
    StateLock::Outcome outcome{};
    auto lock = StateLock::take(state_path, "deckemu serve", outcome, error);
    if (!lock) {
        std::cerr << "deckemu: " << error << "\n";
        return outcome == StateLock::Outcome::Busy ? 2 : 1;
    }
    auto loaded = load_state(state_path);
    if (loaded.status == LoadStatus::Damaged) {
        std::cerr << "deckemu: " << loaded.error << "\n";
        return 1;
    }
    if (!can_save_state(state_path, error)) {
        std::cerr << "deckemu: " << error << "\n";
        return 1;
    }
    if (loaded.status == LoadStatus::Missing) {
        auto fresh = new_keyboard_from_settings(process_env, error);
        if (!fresh) {
            std::cerr << "deckemu: " << error << "\n";
            return 1;
        }
        loaded.memory = std::move(*fresh);
    }

    // The ending signals are read from a descriptor beside the socket: nothing runs in a handler.
    sigset_t ending;
    sigemptyset(&ending);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, s);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    int signals = ::signalfd(-1, &ending, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);

    int listener = listen_at(socket_path, error);
    if (listener < 0 || signals < 0) {
        std::cerr << "deckemu: " << (listener < 0 ? error : std::string("cannot watch the signals")) << "\n";
        return 1;
    }
    std::cerr << "deckemu: serving the keyboard " << state_path.string() << " at " << socket_path.string()
              << " (one connection at a time; Ctrl-C ends)\n";

    Saver saver(state_path);
    Memory memory = std::move(loaded.memory);
    int signal = 0;
    int code = 0;
    while (signal == 0) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signals, &info, sizeof info) == sizeof info) signal = static_cast<int>(info.ssi_signo);
            break;
        }
        int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Each connection a run of its own: the memory goes on, the log starts anew.
        auto keyboard = std::make_unique<GlyphDeck>(memory);
        serve_connection(client, signals, *keyboard, saver, signal);
        ::close(client);
        if (!saver.save(*keyboard, true, error)) {
            std::cerr << "deckemu: the keyboard's memory was not saved: " << error << "\n";
            code = 1;
        }
        memory = keyboard->memory();
    }
    ::close(listener);
    ::unlink(socket_path.c_str());
    if (signal != 0) std::cerr << "deckemu: serve ended by signal " << signal << "; the keyboard's memory is saved\n";
    return code;
}

}  // namespace glyph::device
