// The keyboard's lock, load and saves for one program run, and the end of the run on a signal.
#include "host/keyboard_session.h"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "device/memory.h"
#include "device/state_file.h"

namespace glyph::host {

std::unique_ptr<KeyboardSession> KeyboardSession::open(std::string const& program, std::string& error) {
    auto path = device::default_state_path(device::process_env);
    if (!path) {
        error = "no place for the keyboard's state file: set GLYPHDECK_DEVICE";
        return nullptr;
    }
    std::unique_ptr<KeyboardSession> s(new KeyboardSession());
    s->state_path_ = *path;
    device::StateLock::Outcome outcome{};
    s->lock_ = device::StateLock::take(s->state_path_, program, outcome, error);
    if (!s->lock_) return nullptr;

    // Under the lock: nobody else writes the file until this run ends.
    auto loaded = device::load_state(s->state_path_);
    if (loaded.status == device::LoadStatus::Damaged || loaded.status == device::LoadStatus::Unreadable) {
        error = loaded.error;
        return nullptr;
    }
    if (!device::can_save_state(s->state_path_, error)) return nullptr;
    bool const on_disk = loaded.status != device::LoadStatus::Missing;
    if (!on_disk) {
        auto fresh = device::new_keyboard_from_settings(device::process_env, error);
        if (!fresh) return nullptr;
        loaded.memory = std::move(*fresh);
    }
    s->keyboard_ = std::make_unique<device::GlyphDeck>(std::move(loaded.memory));
    s->live_ = std::make_unique<LiveState>(*s->keyboard_, s->state_path_, on_disk);
    return s;
}

RunEnd::RunEnd(std::string program, std::function<std::string()> left_behind, SignalWatch::Start watch)
    : program_(std::move(program)),
      left_behind_(std::move(left_behind)),
      watch_([this](int signal) { end_on_signal(signal); }, [this] { return tick(); }, LiveState::kSaveInterval,
             watch) {}

void RunEnd::set_session(KeyboardSession* session) {
    {
        std::lock_guard lock(mutex_);
        session_ = session;
    }
    std::lock_guard lock(tick_mutex_);
    tick_session_ = session;
}

void RunEnd::check() {
    if (watch_.started()) return;
    if (std::chrono::steady_clock::now() - made_ < LiveState::kSaveInterval) {
        watch_.take_pending();
        return;
    }
    watch_.start();
    (void)tick();  // the look the saver would have asked for by now
}

bool RunEnd::tick() {
    std::lock_guard lock(tick_mutex_);
    if (ticks_over_) return false;
    return tick_session_ == nullptr || tick_session_->tick();
}

void RunEnd::set_restore(std::function<void()> restore) {
    std::lock_guard lock(mutex_);
    restore_ = std::move(restore);
}

void RunEnd::claim() {
    {
        // The program has ended: no more ticks (and none still running when the session goes).
        std::lock_guard lock(tick_mutex_);
        ticks_over_ = true;
        tick_session_ = nullptr;
    }
    if (watch_.claim_end()) return;
    // The watcher thread is saving and will end the process.
    for (;;) ::pause();
}

void RunEnd::save(LiveState::End end, int& code) {
    if (session_ == nullptr) return;
    std::string state_error, log_error;
    if (!session_->finish(end, state_error, log_error)) {
        if (!state_error.empty()) {
            std::fprintf(stderr, "%s: the keyboard's memory was not saved: %s\n", program_.c_str(),
                         state_error.c_str());
            if (code == 0) code = 1;
        }
        if (!log_error.empty())
            std::fprintf(stderr, "%s: the keyboard's log was not saved: %s\n", program_.c_str(), log_error.c_str());
    }
}

int RunEnd::finish(int code) {
    std::unique_lock lock(mutex_);
    if (restore_) {
        restore_();
        restore_ = nullptr;
    }
    save(LiveState::End::Run, code);
    watch_.take_pending();  // a signal that came while no watcher's thread ran
    if (int s = pending_end_signal(); s != 0) {
        lock.unlock();
        end_on_signal(s);
    }
    return code;
}

void RunEnd::end_on_signal(int signal) {
    std::lock_guard lock(mutex_);
    // The terminal first, so what follows is readable on the normal screen.
    if (restore_) {
        restore_();
        restore_ = nullptr;
    }
    int code = 0;
    save(LiveState::End::Signal, code);
    std::string note = left_behind_ ? left_behind_() : std::string();
    std::fprintf(stderr, "%s: ended by %s%s\n%s", program_.c_str(), signal_name(signal),
                 session_ != nullptr && code == 0 ? "; the keyboard's memory is saved" : "", note.c_str());
    std::fflush(stderr);
    end_process(signal);
}

}  // namespace glyph::host
