// The keyboard's memory saved as it changes: the cable guard and the saver thread.
#include "host/live_state.h"

#include "device/state_file.h"

namespace glyph::host {

void LiveState::Guard::clock_line(Time t, cable::ClockLevel level) {
    std::lock_guard lock(mutex_);
    keyboard_.clock_line(t, level);
}
void LiveState::Guard::receive_byte(Time t, cable::Path path, std::uint8_t byte) {
    std::lock_guard lock(mutex_);
    keyboard_.receive_byte(t, path, byte);
}
void LiveState::Guard::advance(Time now) {
    std::lock_guard lock(mutex_);
    keyboard_.advance(now);
}
std::optional<Time> LiveState::Guard::next_output_time() {
    std::lock_guard lock(mutex_);
    return keyboard_.next_output_time();
}
std::uint8_t LiveState::Guard::take_output(Time now) {
    std::lock_guard lock(mutex_);
    return keyboard_.take_output(now);
}

LiveState::LiveState(device::GlyphDeck& keyboard, std::filesystem::path state_path)
    : keyboard_(keyboard), state_path_(std::move(state_path)), guard_(keyboard, keyboard_mutex_) {
    // What was loaded is on disk already: only what the run changes is written.
    saved_commands_ = keyboard_.completed_commands();
    log_dropped_ = keyboard_.log().dropped();
    logged_entries_ = log_dropped_;
}

LiveState::~LiveState() {
    {
        std::lock_guard lock(control_mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LiveState::start() { thread_ = std::thread([this] { saver(); }); }

int LiveState::saves() const {
    std::lock_guard lock(const_cast<std::mutex&>(control_mutex_));
    return saves_;
}

LiveState::Pending LiveState::look(bool everything) {
    Pending p;
    // The const view: reading the memory must not end a bitmap that is still arriving.
    device::GlyphDeck const& keyboard = keyboard_;
    if (everything || keyboard.completed_commands() != saved_commands_) {
        saved_commands_ = keyboard.completed_commands();
        p.state = true;
        p.state_text = device::format_state(keyboard.memory());
    }
    auto const& log = keyboard.log();
    std::size_t const total = log.dropped() + log.entries().size();
    if (everything || total != logged_entries_) {
        if (log.dropped() != log_dropped_) {
            // The log dropped its older half: format what it holds now.
            log_lines_.clear();
            log_dropped_ = log.dropped();
            logged_entries_ = log_dropped_;
        }
        for (std::size_t i = logged_entries_ - log_dropped_; i < log.entries().size(); ++i) {
            log_lines_ += device::format_entry(log.entries()[i]);
            log_lines_ += '\n';
        }
        logged_entries_ = total;
        p.log = true;
        p.log_text = device::log_heading(log_dropped_) + log_lines_;
    }
    return p;
}

bool LiveState::write(Pending const& pending, std::string& state_error, std::string& log_error) {
    std::lock_guard lock(write_mutex_);
    bool ok = true;
    if (pending.state && !device::write_state_text(state_path_, pending.state_text, state_error)) ok = false;
    if (pending.log && !device::write_log_text(state_path_, pending.log_text, log_error)) ok = false;
    return ok;
}

void LiveState::saver() {
    std::unique_lock control(control_mutex_);
    while (!stopping_) {
        wake_.wait_for(control, kSaveInterval, [this] { return stopping_; });
        if (stopping_) break;
        control.unlock();
        Pending pending;
        {
            std::lock_guard lock(keyboard_mutex_);
            pending = look(false);
        }
        std::string state_error, log_error;
        bool const wrote = pending.state || pending.log;
        // A failed save is not shown over the program's screen: the last save at the end says it.
        if (wrote) (void)write(pending, state_error, log_error);
        control.lock();
        if (wrote) ++saves_;
    }
}

bool LiveState::finish(End end, std::string& state_error, std::string& log_error) {
    {
        std::lock_guard lock(control_mutex_);
        if (finished_) return true;
        finished_ = true;
        stopping_ = true;
    }
    wake_.notify_all();
    // The signal thread must not wait for the saver's join when the saver is the caller's own thread;
    // it never is, but a saver stuck on a slow disk is waited for: its write comes before ours.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    Pending pending;
    if (end == End::Signal) {
        // Held for good: the program's thread stops at its next call to the keyboard.
        keyboard_mutex_.lock();
        pending = look(true);
    } else {
        std::lock_guard lock(keyboard_mutex_);
        (void)keyboard_.memory();  // ends a bitmap still open at the end of the input
        saved_commands_ = ~std::uint64_t{0};
        pending = look(true);
    }
    return write(pending, state_error, log_error);
}

}  // namespace glyph::host
