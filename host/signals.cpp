// The ending signals: blocked everywhere, taken by a watcher thread with sigtimedwait.
#include "host/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>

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

SignalWatch::SignalWatch(std::function<void(int)> end) : end_(std::move(end)) {
    sigemptyset(&set_);
    for (int s : kEndSignals) {
        struct sigaction current {};
        // A signal the process was started with ignored stays ignored: neither blocked nor waited for.
        if (::sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&set_, s);
    }
    ::pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] { watch(); });
}

SignalWatch::~SignalWatch() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // A signal that came meanwhile is still pending; unblocking delivers it with the handler in place.
    ::pthread_sigmask(SIG_UNBLOCK, &set_, nullptr);
}

bool SignalWatch::claim_end() { return !claimed_.exchange(true); }

void SignalWatch::watch() {
    // Woken every 50 ms to see whether the run is over.
    timespec const tick{0, 50'000'000};
    while (!stopping_) {
        int s = ::sigtimedwait(&set_, nullptr, &tick);
        if (s < 0) continue;  // EAGAIN (the tick) or EINTR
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
