// One program's hold on the emulated keyboard: its lock, its memory loaded from the state file, saved as
// it changes and at the end, and every way out of the process.
//
// open() takes the lock before anything else (a second program stops here, exit code 2, with a message
// naming the state file and the holder), refuses a state file that cannot be written back (read-only, a
// device), loads the memory or makes a new keyboard. start() begins the live saves (host/live_state.h).
// RunEnd joins the signal watcher (host/signals.h) with what the process must put right before it ends:
// the keyboard saved, the terminal given back, the note about files left behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/glyph_deck.h"
#include "device/state_lock.h"
#include "host/live_state.h"
#include "host/signals.h"

namespace glyph::host {

class KeyboardSession {
public:
    // Null with a message for the user (without the program's name) when the program may not run.
    static std::unique_ptr<KeyboardSession> open(std::string const& program, std::string& error);

    device::GlyphDeck& keyboard() { return *keyboard_; }
    cable::Keyboard& cable() { return live_->cable(); }
    std::filesystem::path const& state_path() const { return state_path_; }
    void start(LiveState::Saver saver = LiveState::Saver::Now) { live_->start(saver); }
    bool tick() { return live_->tick(); }
    // The program is about to wait for the user: what changed is handed to the saver now.
    void idle() { live_->idle(); }
    // The last save; false with the messages of what failed.
    bool finish(LiveState::End end, std::string& state_error, std::string& log_error) {
        return live_->finish(end, state_error, log_error);
    }

private:
    KeyboardSession() = default;

    std::filesystem::path state_path_;
    std::unique_ptr<device::StateLock> lock_;
    std::unique_ptr<device::GlyphDeck> keyboard_;
    std::unique_ptr<LiveState> live_;
};

// What ends the process on a signal, whichever thread ends it. Made first in main(), before any thread.
class RunEnd {
public:
    // `program` for messages; `left_behind` is called at a signal's end for a note on standard error
    // about files the program leaves (the editor's work files); empty for none.
    // `watch`: when the signal watcher's thread starts (host/signals.h): Later, at watch().
    RunEnd(std::string program, std::function<std::string()> left_behind,
           SignalWatch::Start watch = SignalWatch::Start::Now);

    // The main thread, before it may block (a wait for the user, a blocking read): the watcher's thread
    // started, if it was left for later. Cheap after the first call.
    void watch() { watch_.start(); }
    // The main thread, at each host check inside the PC's waits (at most every few ms): while the watcher
    // was left for later, a signal that has come is taken here, at once, as the watcher would take it;
    // once the run has lasted LiveState::kSaveInterval the watcher starts (and the live saves' first
    // look is asked for), so a program that then stops reaching its checks is still ended by it.
    void check();

    // The session whose live saves the signal watcher keeps time for (its tick(), every
    // LiveState::kSaveInterval until the saver runs or claim()): start it with LiveState::Saver::WhenNeeded.
    void set_session(KeyboardSession* session);
    // Gives the terminal back (called once, by whichever thread ends the process).
    void set_restore(std::function<void()> restore);

    // The main thread, after the program has returned: true when it ends the run itself (then it calls
    // finish()); when the watcher thread is ending the process already, this never returns.
    void claim();
    // Saves (when a session is set), reports, and ends the process on the pending signal if any;
    // returns the exit code otherwise.
    int finish(int code);

private:
    [[noreturn]] void end_on_signal(int signal);
    bool tick();  // the watcher thread
    void save(LiveState::End end, int& code);

    std::string program_;
    std::function<std::string()> left_behind_;
    std::mutex mutex_;
    KeyboardSession* session_ = nullptr;
    std::function<void()> restore_;
    // The watcher's ticks (not under mutex_, which the end of a run holds while it saves).
    std::mutex tick_mutex_;
    KeyboardSession* tick_session_ = nullptr;
    bool ticks_over_ = false;
    std::chrono::steady_clock::time_point const made_ = std::chrono::steady_clock::now();
    SignalWatch watch_;  // last: its thread starts when everything above is in place
};

}  // namespace glyph::host
