// The keyboard's memory saved as it changes: the look on the program's thread, the saver thread.
#include "host/live_state.h"

#include <unistd.h>

#include "device/state_file.h"

namespace glyph::host {

void LiveState::Guard::clock_line(Time t, cable::ClockLevel level) {
    check();
    keyboard_.clock_line(t, level);
}
void LiveState::Guard::clock_edges(std::span<cable::ClockEdge const> edges) {
    check();
    keyboard_.clock_edges(edges);
}
void LiveState::Guard::receive_byte(Time t, cable::Path path, std::uint8_t byte) {
    check();
    keyboard_.receive_byte(t, path, byte);
}
void LiveState::Guard::advance(Time now) {
    check();
    keyboard_.advance(now);
}
std::optional<Time> LiveState::Guard::next_output_time() {
    check();
    return keyboard_.next_output_time();
}
std::uint8_t LiveState::Guard::take_output(Time now) {
    check();
    return keyboard_.take_output(now);
}

LiveState::LiveState(device::GlyphDeck& keyboard, std::filesystem::path state_path, bool on_disk)
    : keyboard_(keyboard), state_path_(std::move(state_path)), guard_(*this, keyboard), on_disk_(on_disk) {
    // What was loaded is on disk already: only what the run changes is written.
    seen_commands_ = keyboard_.completed_commands();
    seen_dropped_ = keyboard_.log().dropped();
    seen_entries_ = seen_dropped_ + keyboard_.log().entries().size();
    early_ = std::make_unique<device::EarlyLog>(keyboard_.log(), state_path_);
    keyboard_.log().watch(early_.get());
}

LiveState::~LiveState() {
    // The keyboard outlives this: its log forgets the watcher before the watcher's thread ends.
    keyboard_.log().watch(nullptr);
    early_.reset();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LiveState::start(Saver saver) {
    std::lock_guard lock(mutex_);
    started_ = true;
    // Something handed over before the start is written at once, as the saver would have.
    if (saver == Saver::Now || pending_) start_saver_locked();
}

bool LiveState::tick() {
    std::lock_guard lock(mutex_);
    if (finished_ || stopping_) return false;
    if (!started_) return true;
    if (!thread_.joinable()) {
        // A kSaveInterval has passed: the look the saver would have asked for now.
        request_.fetch_or(kLook, std::memory_order_relaxed);
        start_saver_locked();
    }
    return false;
}

void LiveState::start_saver_locked() {
    if (thread_.joinable() || !started_ || stopping_ || finished_) return;
    thread_ = std::thread([this] { saver(); });
}

void LiveState::idle() { hand_over(false); }

void LiveState::serve() {
    unsigned const r = request_.exchange(0, std::memory_order_relaxed);
    if ((r & kStop) != 0) {
        hand_over(true);
        {
            std::lock_guard lock(mutex_);
            stopped_at_keyboard_ = true;
        }
        wake_.notify_all();
        // The process ends on the signal; this thread touches the keyboard no more.
        for (;;) ::pause();
    }
    hand_over(false);
}

void LiveState::hand_over(bool everything, bool with_log) {
    // The const view: reading the memory must not end a bitmap that is still arriving.
    device::GlyphDeck const& keyboard = keyboard_;
    Snapshot s;
    if (everything || keyboard.completed_commands() != seen_commands_) {
        seen_commands_ = keyboard.completed_commands();
        s.state = device::format_state(keyboard.memory());
    }
    auto const& log = keyboard.log();
    std::size_t const total = log.dropped() + log.entries().size();
    if (with_log && (everything || total != seen_entries_)) {
        if (log.dropped() != seen_dropped_) {
            // The log dropped its older half: its lines are formatted anew from what it holds.
            log_parts_.clear();
            seen_dropped_ = log.dropped();
            seen_entries_ = seen_dropped_;
        }
        std::string part;
        for (std::size_t i = seen_entries_ - seen_dropped_; i < log.entries().size(); ++i) {
            device::append_entry(part, log.entries()[i]);
            part += '\n';
        }
        if (!part.empty()) log_parts_.push_back(std::make_shared<std::string const>(std::move(part)));
        seen_entries_ = total;
        s.log = true;
        s.log_dropped = seen_dropped_;
        s.log_parts = log_parts_;
        s.log_entries = total;
    }
    if (!s.state && !s.log) return;
    {
        std::lock_guard lock(mutex_);
        // A later look replaces an earlier one not yet written; its memory text stays if the later one
        // has none.
        if (pending_ && !s.state) s.state = std::move(pending_->state);
        if (pending_ && !s.log) {
            s.log = pending_->log;
            s.log_dropped = pending_->log_dropped;
            s.log_parts = std::move(pending_->log_parts);
            s.log_entries = pending_->log_entries;
        }
        pending_ = std::move(s);
        // The saver writes it (the last save of a run writes it on this thread instead).
        start_saver_locked();
    }
    wake_.notify_all();
}

bool LiveState::write(Snapshot const& s, std::string& state_error, std::string& log_error) {
    std::lock_guard lock(write_mutex_);
    bool ok = true;
    if (s.state && !device::write_state_text(state_path_, *s.state, state_error)) ok = false;
    if (s.log) {
        if (!log_writer_) log_writer_ = std::make_unique<device::LogFileWriter>(state_path_);
        bool const written = log_writer_->write(s.log_dropped, s.log_parts, log_error, s.log_entries);
        if (!written) ok = false;
        if (log_writer_->last_appended()) ++appends_;
    }
    return ok;
}

void LiveState::saver() {
    std::unique_lock lock(mutex_);
    auto due = [this] {
        return pending_.has_value() && std::chrono::steady_clock::now() - last_write_ >= kSaveInterval;
    };
    while (!stopping_) {
        wake_.wait_for(lock, kSaveInterval, [&] { return stopping_ || final_log_ || due(); });
        if (final_log_) {
            lock.unlock();
            write_final_log();
            return;
        }
        if (stopping_) break;
        if (due()) {
            Snapshot s = std::move(*pending_);
            pending_.reset();
            lock.unlock();
            // A failed save is not shown over the program's screen: the last save at the end says it.
            std::string state_error, log_error;
            (void)write(s, state_error, log_error);
            ++saves_;
            lock.lock();
            last_write_ = std::chrono::steady_clock::now();
            continue;
        }
        // Time for a look: the program's thread takes it at its next call to the keyboard.
        request_.fetch_or(kLook, std::memory_order_relaxed);
    }
}

void LiveState::write_final_log() {
    // The program's thread is in finish() and leaves the keyboard alone until this returns.
    device::GlyphDeck const& keyboard = keyboard_;
    if (!log_writer_) log_writer_ = std::make_unique<device::LogFileWriter>(state_path_);
    final_log_ok_ = log_writer_->write(
        keyboard.log(), final_log_error_,
        [this] {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return state_landed_; });
        },
        early_.get());
    if (log_writer_->last_appended()) ++appends_;
}

bool LiveState::finish_run(std::string& state_error, std::string& log_error) {
    (void)keyboard_.memory();  // ends a bitmap still open at the end of the input
    device::GlyphDeck const& keyboard = keyboard_;
    bool untouched = on_disk_ && saves_.load() == 0 && keyboard.completed_commands() == seen_commands_ &&
                     keyboard.log().dropped() + keyboard.log().entries().size() == seen_entries_;
    bool const saver_runs = thread_.joinable();
    // Where no saver runs, the log's lines formatted while the program ran are finished on their own
    // thread (the log was long enough for it); where a saver runs, it writes the log as ever.
    bool const early = !saver_runs && !untouched && early_->running();
    if (!early) early_->give_up();
    {
        std::lock_guard lock(mutex_);
        // Handed over and not yet written: the run did change the files' keyboard.
        if (pending_) untouched = false;
        // Both files are written anew from the keyboard below: what is handed over and not yet written
        // is older.
        pending_.reset();
        if (untouched || !saver_runs) stopping_ = true;
        else final_log_ = true;
    }
    wake_.notify_all();
    if (early) (void)early_->finish([this] { write_final_log(); });
    if (untouched) {
        // Nothing handed over since the last save: the files hold the keyboard as it stands.
        if (saver_runs) thread_.join();
        return true;
    }
    // The saver thread formats the log into its temporary file and flushes it meanwhile; it lands
    // (renamed, or appended to) only once the state file has: the files land in the same order as ever.
    // The log is formatted from the keyboard's entries a piece at a time, and so is the state file: the
    // whole of either is never held as text.
    bool ok = true;
    {
        // After a save the saver may still be making.
        std::lock_guard lock(write_mutex_);
        ok = device::write_state(state_path_, keyboard.memory(), state_error);
    }
    {
        std::lock_guard lock(mutex_);
        state_landed_ = true;
    }
    wake_.notify_all();
    if (saver_runs) thread_.join();
    else if (early) early_->join();
    else write_final_log();
    if (!final_log_ok_) {
        log_error = std::move(final_log_error_);
        ok = false;
    }
    return ok;
}

bool LiveState::finish(End end, std::string& state_error, std::string& log_error) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return true;
        finished_ = true;
    }
    if (end == End::Run) return finish_run(state_error, log_error);
    request_.fetch_or(kStop, std::memory_order_relaxed);
    {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kStopWait, [this] { return stopped_at_keyboard_; });
    }
    std::optional<Snapshot> last;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        last = std::move(pending_);
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // Nothing handed over since the last save: the files hold the keyboard as it stands.
    if (!last) return true;
    return write(*last, state_error, log_error);
}

}  // namespace glyph::host
