// The ending signals: blocked everywhere, taken by a watcher thread through a signalfd.
#include "host/signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace glyph::host {

namespace {

constexpr std::array<int, 4> kEndSignals = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

std::atomic<int> g_pending{0};

}  // namespace

int pending_end_signal() { return g_pending.load(std::memory_order_relaxed); }

char const* signal_name(int signal) {
    switch (signal) {
        case SIGHUP: return "SIGHUP";
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        default: return "a signal";
    }
}

SignalWatch::SignalWatch(std::function<void(int)> end, std::function<bool()> tick,
                         std::chrono::milliseconds tick_interval)
    : end_(std::move(end)), tick_(std::move(tick)), tick_interval_(tick_interval) {
    sigemptyset(&set_);
    for (int s : kEndSignals) {
        struct sigaction current {};
        // A signal the process was started with ignored stays ignored: neither blocked nor waited for.
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set_, s);
    }
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    signal_fd_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
    stopping_ = true;
    std::uint64_t one = 1;
    if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (signal_fd_ >= 0) ::close(signal_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
    // A signal that came meanwhile is still pending; unblocking delivers it with the handler in place.
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
}

bool SignalWatch::claim_end() { return !claimed_.exchange(true); }

void SignalWatch::watch() {
    if (signal_fd_ < 0 || stop_fd_ < 0) return;
    bool ticking = static_cast<bool>(tick_);
    while (!stopping_) {
        pollfd fds[2] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int const ready = ::poll(fds, 2, ticking ? static_cast<int>(tick_interval_.count()) : -1);
        if (ready < 0) continue;  // EINTR
        if (ready == 0) {
            ticking = tick_();
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0) return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) == 0 || ::read(signal_fd_, &info, sizeof info) != sizeof info) continue;
        int const s = static_cast<int>(info.ssi_signo);
        if (g_pending.load() != 0) continue;  // the first signal decides; the end is on its way
        g_pending.store(s);
        auto const deadline = std::chrono::steady_clock::now() + kGrace;
        while (!claimed_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (claim_end()) end_(s);  // does not return
        // The main thread ends the process; nothing more to watch.
        return;
    }
}

void end_process(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace glyph::host
