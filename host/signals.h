// The signals that ask a program to end: SIGHUP (the terminal went away), SIGTERM, SIGINT (from outside:
// a Ctrl-C typed in the program's terminal is a key, the editor's Ctrl-Break) and SIGQUIT.
//
// They are blocked in every thread and taken by one watcher thread (a signalfd), so nothing runs inside a
// signal handler. When one comes:
//   1. pending_end_signal() turns from 0 to its number. This is the flag the virtual PC's Ctrl-Break
//      check may read to end the program at its next wait (Pc::exit_program, not the program's own
//      Ctrl-Break handler: the editor's handler would send the standard programming and delete the
//      work files).
//   2. The program has kGrace of host time to end that way; the host's main() then saves the keyboard,
//      gives the terminal back, prints its note and ends the process with the signal.
//   3. If it has not ended by then, the watcher does the same itself: the keyboard is saved as it stands
//      (the program's thread is stopped at its next call to the keyboard), the terminal given back, the
//      note printed, and the process ends with the signal.
// Either way the process ends as killed by that signal (a shell sees 128 + its number), the memory holds
// everything the keyboard carried out, and nothing the program had not finished is cleaned up: the
// editor's work files stay. A signal the process inherited as ignored (trap '' INT) stays ignored.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <signal.h>

namespace glyph::host {

// The ending signal that has come, 0 while none has. Safe to read from any thread at any time.
int pending_end_signal();

class SignalWatch {
public:
    static constexpr std::chrono::milliseconds kGrace{200};

    // Blocks the four signals (those not inherited as ignored) in the calling thread, and so in every
    // thread it starts afterwards: call it before any other thread exists. `end` is called on the watcher
    // thread when the program has not ended within kGrace of a signal; it must not return (end_process).
    //
    // `tick`, when given, is called on the watcher thread every `tick_interval` of host time while it
    // returns true (the keyboard's live saves start their thread from it, host/live_state.h), so that a
    // short run needs no second thread that only keeps time.
    //
    // With Start::Later the signals are blocked and their descriptor made at once, but the watcher's
    // thread starts only at start(): a short run that never gets there (a usage error, a command or two
    // to the keyboard) has one thread less to start and end. Until then a signal waits, pending, for
    // the thread or for take_pending() at the end of the run, which gives it the same end.
    enum class Start : std::uint8_t { Now, Later };
    explicit SignalWatch(std::function<void(int signal)> end, std::function<bool()> tick = {},
                         std::chrono::milliseconds tick_interval = std::chrono::milliseconds{100},
                         Start start = Start::Now);
    ~SignalWatch();
    SignalWatch(SignalWatch const&) = delete;
    SignalWatch& operator=(SignalWatch const&) = delete;

    // The main thread at the end of the run: true when it is the one to end the process (it does so on
    // the pending signal, if any); false when the watcher is ending it already (the caller then waits
    // for the end, which comes at once).
    bool claim_end();

    // The thread that created the watch: starts the watcher's thread (Start::Later), once; cheap after.
    void start();
    bool started() const { return started_; }
    // The thread that created the watch, at the end of its run: when the watcher's thread never started,
    // a signal that has come is taken now (pending_end_signal() turns to it), as the watcher would have.
    void take_pending();

private:
    void watch();

    std::function<void(int)> end_;
    std::function<bool()> tick_;
    std::chrono::milliseconds tick_interval_;
    sigset_t set_{};
    int signal_fd_ = -1;  // the four signals, read by the watcher
    int stop_fd_ = -1;    // an eventfd: the end of the run wakes the watcher at once
    std::atomic<bool> claimed_{false};
    std::atomic<bool> stopping_{false};
    bool started_ = false;  // the creating thread only
    std::thread thread_;
};

// Ends the process with `signal` as if it had not been caught (its default action), after the work is
// saved. Falls back to exit status 128 + signal.
[[noreturn]] void end_process(int signal);

// "SIGTERM", "SIGHUP", ...
char const* signal_name(int signal);

}  // namespace glyph::host
