// The keyboard's memory saved as it changes, while a program runs.
//
// The program's thread owns the keyboard; a saver thread owns the files (started at once, or only when
// it has work: Saver::WhenNeeded, below). Every 100 ms of host time the
// saver raises a flag; the program's thread sees it at its next call to the keyboard on the cable (one
// relaxed atomic load per call, so a load costs next to nothing more) and, when a command has been carried
// out since the last look or the log has grown, formats the memory and the new log lines and hands them
// over. The saver writes them at most once per 100 ms: the state file replaced whole, atomically; the log
// by appending the new lines to the file it last wrote (device::LogFileWriter: replaced whole only at the
// first save of the run, when the log drops its older half, or when the file is not as it was left), so a
// save costs what changed. The last save of a run (finish, End::Run) writes the log from the keyboard's
// entries a piece at a time, on the saver thread once its last save is done, while the program's thread
// writes the state file: no text of the whole log is made, and the log lands (its rename) only after the
// state file has, as it always has. Where no saver runs, most of the log's lines are formatted before the
// end, beside the emulation (device::EarlyLog), and the end formats only the last. Before the program waits for the user (the PC's before-wait hook), or blocks in
// a read of a pipe, FIFO or device (the before-blocking-read hook), the program's thread hands over what
// changed at once, so nothing waits unsaved while the program sits idle or waits for its input. So the
// state file shows what the keyboard holds now, at most about
// 100 ms late, and a program killed outright loses at most the last 100 ms. A bitmap whose end is still
// open (12 bytes that could become 20) is not a completed command and waits for the next look.
//
// On a signal (host/signals.h) finish(End::Signal) raises a stop flag: the program's thread, at its next
// call to the keyboard, hands over everything and stops there for good; a program that is waiting for the
// user (or busy without the keyboard) has handed over all it changed before, and that is written.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/glyph_deck.h"
#include "device/state_file.h"
#include "pc/cable.h"

namespace glyph::host {

class LiveState {
public:
    // The shortest time between two saves, and how often the saver asks for a look.
    static constexpr std::chrono::milliseconds kSaveInterval{100};
    // How long a signal waits for the program's thread to stop at the keyboard.
    static constexpr std::chrono::milliseconds kStopWait{100};

    // `on_disk`: the memory was loaded from the state file (a new keyboard is not on disk yet). A run that
    // sends such a keyboard nothing at all (a usage error, a file that is missing) leaves its state file
    // and log as they were: nothing to write, and no wait for the disk.
    LiveState(device::GlyphDeck& keyboard, std::filesystem::path state_path, bool on_disk = false);
    ~LiveState();
    LiveState(LiveState const&) = delete;
    LiveState& operator=(LiveState const&) = delete;

    // What to attach to the PC's cable.
    cable::Keyboard& cable() { return guard_; }

    // When the saver thread starts.
    enum class Saver : std::uint8_t {
        Now,         // at start()
        WhenNeeded,  // at the first hand-over while the run goes on, or at the first tick() after start()
    };
    // Starts the live saves. With Saver::WhenNeeded the caller calls tick() every kSaveInterval of host
    // time (the signal watcher does, host/signals.h): a run that ends before the first tick and hands
    // nothing over before its end (a usage error, a command or two) never starts the thread; what it
    // changed is written by finish() as ever.
    void start(Saver saver = Saver::Now);

    // Another thread, every kSaveInterval while the program runs (Saver::WhenNeeded): the saver's first
    // look, and its thread started, once start() has been called. False when no more ticks are needed.
    bool tick();

    // The program's thread, before it waits for the user: hands over what changed.
    void idle();

    enum class End : std::uint8_t {
        Run,     // the program's thread, its program ended: a bitmap left open is stored
        Signal,  // another thread, the process ends on a signal: the memory as it stands
    };
    // Stops the saver and writes the state file and the log as they stand. False with a reason in
    // `state_error` / `log_error` for the file that could not be written. Once only; later calls return
    // true and do nothing.
    bool finish(End end, std::string& state_error, std::string& log_error);

    // How many times the saver wrote the files, and how many of those writes appended to the log
    // rather than replacing it (for the tests and the benchmark).
    int saves() const { return saves_.load(); }
    int log_appends() const { return appends_.load(); }
    // Whether the last save's log was the one formatted while the program ran (device::EarlyLog), read
    // after finish() (for the tests).
    bool log_formatted_early() const { return early_ && early_->taken(); }

private:
    class Guard final : public cable::Keyboard {
    public:
        Guard(LiveState& live, device::GlyphDeck& keyboard) : live_(live), keyboard_(keyboard) {
            keep_output_changes(keyboard.output_changes());
        }
        void clock_line(Time t, cable::ClockLevel level) override;
        void clock_edges(std::span<cable::ClockEdge const> edges) override;
        void receive_byte(Time t, cable::Path path, std::uint8_t byte) override;
        void advance(Time now) override;
        Time idle_through() const override { return keyboard_.idle_through(); }
        bool byte_calls_keep_idle() const override { return keyboard_.byte_calls_keep_idle(); }
        std::optional<Time> next_output_time() override;
        std::uint8_t take_output(Time now) override;

    private:
        void check() {
            if (live_.request_.load(std::memory_order_relaxed) != 0) live_.serve();
        }
        LiveState& live_;
        device::GlyphDeck& keyboard_;
    };

    // What one look found: the state file's text when the memory changed, the log's lines so far.
    struct Snapshot {
        std::optional<std::string> state;
        bool log = false;
        std::size_t log_dropped = 0;
        std::vector<std::shared_ptr<std::string const>> log_parts;
        std::size_t log_entries = 0;  // the entries the parts hold, the dropped ones counted
    };

    void serve();  // the program's thread, when a flag is up
    // The program's thread: look and pass to the saver (the log's new lines too, with `with_log`).
    void hand_over(bool everything, bool with_log = true);
    void saver();
    // Under mutex_: the saver thread started, unless it runs or the run is ending.
    void start_saver_locked();
    bool write(Snapshot const& snapshot, std::string& state_error, std::string& log_error);
    // The last save of a run (End::Run): the program's thread writes the state file while the saver
    // thread (or, where none runs, the early log's thread, device::EarlyLog) formats the log from the
    // keyboard's entries into its temporary file (write_final_log); the log lands once the state file has.
    // A log too short for the early thread is written after the state file on the program's thread.
    bool finish_run(std::string& state_error, std::string& log_error);
    void write_final_log();

    device::GlyphDeck& keyboard_;
    std::filesystem::path state_path_;
    Guard guard_;

    static constexpr unsigned kLook = 1, kStop = 2;
    std::atomic<unsigned> request_{0};

    // The program's thread only: what the last look saw.
    std::uint64_t seen_commands_ = 0;
    std::size_t seen_entries_ = 0;  // log entries formatted, dropped ones included
    std::size_t seen_dropped_ = 0;
    std::vector<std::shared_ptr<std::string const>> log_parts_;

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::optional<Snapshot> pending_;  // handed over, not yet written
    bool stopping_ = false;
    bool started_ = false;  // start() was called
    bool stopped_at_keyboard_ = false;
    bool finished_ = false;
    bool final_log_ = false;     // the saver's last job: the log, from the keyboard's entries
    bool state_landed_ = false;  // the last save's state file is written (or failed): the log may land
    // The last log write's outcome: set by the saver, read once it is joined.
    bool final_log_ok_ = true;
    std::string final_log_error_;
    std::chrono::steady_clock::time_point last_write_{};
    std::mutex write_mutex_;  // one writer of the files at a time; guards what follows
    std::unique_ptr<device::LogFileWriter> log_writer_;
    std::atomic<int> appends_{0};
    std::atomic<int> saves_{0};
    bool on_disk_ = false;
    std::thread thread_;
    // The log's lines formatted into its new file while the program runs (device::EarlyLog): used by the
    // last save where no saver runs, else given up.
    std::unique_ptr<device::EarlyLog> early_;
};

}  // namespace glyph::host
