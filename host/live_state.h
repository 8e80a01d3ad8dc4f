// The keyboard's memory saved as it changes, while a program runs.
//
// The keyboard sits on the PC's cable behind a guard: every call of the cable takes one mutex, so a
// second thread may look at the keyboard between two calls, never in the middle of one. A saver thread
// looks every 100 ms of host time: when a command has been carried out since the last save (or the log
// has grown), it formats the memory and the new log entries under the mutex and writes both files
// atomically outside it. So the state file shows what the keyboard holds now, at most 100 ms late, and a
// program killed outright loses at most the last 100 ms. A bitmap whose end is still open (12 bytes that
// could become 20) is not a completed command and waits for the next save. finish() writes the last
// state at the end of the run, or from the signal thread (host/signals.h) when the process must end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "device/glyph_deck.h"
#include "pc/cable.h"

namespace glyph::host {

class LiveState {
public:
    // How long the saver waits between two looks.
    static constexpr std::chrono::milliseconds kSaveInterval{100};

    LiveState(device::GlyphDeck& keyboard, std::filesystem::path state_path);
    ~LiveState();
    LiveState(LiveState const&) = delete;
    LiveState& operator=(LiveState const&) = delete;

    // What to attach to the PC's cable.
    cable::Keyboard& cable() { return guard_; }

    // Starts the saver thread.
    void start();

    enum class End : std::uint8_t {
        Run,     // the program has ended: a bitmap left open is stored, the cable stays usable
        Signal,  // the process ends on a signal: the memory as it stands; the cable is held for good, so
                 // the program's thread stops at its next call to the keyboard
    };
    // Stops the saver and writes the state file and the log as they stand now. Returns false with a
    // reason in `state_error` / `log_error` for the file that could not be written. Once only; later
    // calls do nothing and return true.
    bool finish(End end, std::string& state_error, std::string& log_error);

    // How many saves the saver thread made (for the tests and the benchmark).
    int saves() const;

private:
    class Guard final : public cable::Keyboard {
    public:
        Guard(device::GlyphDeck& keyboard, std::mutex& mutex) : keyboard_(keyboard), mutex_(mutex) {}
        void clock_line(Time t, cable::ClockLevel level) override;
        void receive_byte(Time t, cable::Path path, std::uint8_t byte) override;
        void advance(Time now) override;
        std::optional<Time> next_output_time() override;
        std::uint8_t take_output(Time now) override;

    private:
        device::GlyphDeck& keyboard_;
        std::mutex& mutex_;
    };

    void saver();
    // Under keyboard_mutex_: what changed since the last look, formatted.
    struct Pending {
        bool state = false, log = false;
        std::string state_text, log_text;
    };
    Pending look(bool everything);
    bool write(Pending const& pending, std::string& state_error, std::string& log_error);

    device::GlyphDeck& keyboard_;
    std::filesystem::path state_path_;
    std::mutex keyboard_mutex_;  // held for every cable call and every look
    Guard guard_;

    // What the last look saw (under keyboard_mutex_).
    std::uint64_t saved_commands_ = 0;
    std::size_t logged_entries_ = 0;  // entries formatted into log_lines_, dropped ones included
    std::size_t log_dropped_ = 0;
    std::string log_lines_;

    std::mutex write_mutex_;  // one writer of the files at a time
    std::mutex control_mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool finished_ = false;
    int saves_ = 0;
    std::thread thread_;
};

}  // namespace glyph::host
