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
                         std::chrono::milliseconds tick_interval, Start start)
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
    if (start == Start::Now) this->start();
}

void SignalWatch::start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { watch(); });
}

namespace {

// A signal waiting on the descriptor, taken without waiting; 0 when none is.
int take_one(int signal_fd) {
    if (signal_fd < 0) return 0;
    pollfd request{signal_fd, POLLIN, 0};
    signalfd_siginfo info{};
    if (::poll(&request, 1, 0) != 1 || ::read(signal_fd, &info, sizeof info) != sizeof info) return 0;
    return static_cast<int>(info.ssi_signo);
}

}  // namespace

void SignalWatch::take_pending() {
    if (started_) return;
    if (int const s = take_one(signal_fd_); s != 0 && g_pending.load() == 0) g_pending.store(s);
}

SignalWatch::~SignalWatch() {
    stopping_ = true;
    std::uint64_t one = 1;
    if (stop_fd_ >= 0) (void)!::write(stop_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // Without a watcher's thread: the first signal that came after the end was claimed is taken and
    // let go, as the watcher takes it (the end is on its way); one more is delivered below, as ever.
    if (!started_) (void)take_one(signal_fd_);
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
