// The keyboard's state file: its memory as readable text, kept between program runs.
//
// One keyboard, one file: every program of a batch (DECKLOAD, DECKFONT, the editor's read-back) loads
// it at start and saves it at the end, so they all talk to the same keyboard. The format is lines of
// words ("model a", "string 0 30 1E 30", "bitmap 2 105 ..."), described in device/README.md. Saving is
// atomic: the text goes to a temporary file in the same directory, is flushed to the disk, and replaces
// the old file by a rename, so a crash leaves either the old or the new file, never a torn one. A file
// that does not parse is never overwritten without a copy. The keyboard's log of the run goes beside
// the state, in the same file name with ".log" appended.
#pragma once

#include <filesystem>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/device_log.h"
#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"
#include "pc/file_write.h"

namespace glyph::device {

enum class LoadStatus : std::uint8_t {
    Loaded,      // memory holds the keyboard
    Missing,     // no such file: the caller makes a new keyboard
    Damaged,     // the file does not parse (or cannot be read): error says where and why
    Unreadable,  // the path itself cannot be followed (a symlink loop, a folder without search rights):
                 // error says why; nothing is there to copy aside, nor a new keyboard to assume
};

// The most a state file (and so a backup) may hold: a full keyboard is a few hundred kilobytes.
constexpr std::uintmax_t kMaxStateSize = 64u << 20;

struct LoadResult {
    LoadStatus status = LoadStatus::Missing;
    Memory memory;
    std::string error;  // names the file: "<path>: line 3: a bitmap has 12 or 20 bytes"
};

LoadResult load_state(std::filesystem::path const& path);

// The system's reason for `ec` as the suite's messages put it after a colon ("too many levels of
// symbolic links").
std::string reason_of(std::error_code ec);

// The text of a state file, and back. parse_state gives nothing and a reason ("line 3: ...") when the
// text is not a state file.
std::string format_state(Memory const& memory);
std::optional<Memory> parse_state(std::string_view text, std::string& error);

// Writes `memory` to `path` atomically, creating its directory. An existing file that does not parse is
// first copied to a free name "<path>.damaged", "<path>.damaged.1", ... Returns false with a reason.
bool save_state(std::filesystem::path const& path, Memory const& memory, std::string& error);

// The log beside the state: "<path>.log".
std::filesystem::path log_path(std::filesystem::path const& state_path);
bool save_log(std::filesystem::path const& state_path, DeviceLog const& log, std::string& error);
// The log file's text in parts, for a saver that formats only the entries that are new: the heading
// (with the count of entries dropped), then one format_entry line per entry.
std::string log_heading(std::size_t dropped);
bool write_log_text(std::filesystem::path const& state_path, std::string_view text, std::string& error);

// The log's lines formatted into the log's new file while the program runs, on a thread of its own, so
// that the end of a long run formats only its last entries. Attached to the log as its watcher: once
// the log holds kStartEntries the thread starts and opens the file (unnamed until it is put in place:
// a killed run leaves nothing behind); every kStepEntries more it is handed the chunks filled since
// (their storage does not move), never an entry at a time. A drop of the older half or a clear makes it
// give up (the end then formats everything, as it did). At the end the program's thread hands it the
// last job (finish), which takes the file (take) and writes the rest as LogFileWriter does.
class EarlyLog final : public LogEntries::Watcher {
public:
    static constexpr std::size_t kStartEntries = 4096;
    static constexpr std::size_t kStepEntries = 8192;

    EarlyLog(DeviceLog const& log, std::filesystem::path const& state_path);
    ~EarlyLog();  // stops and joins the thread; the file is dropped
    EarlyLog(EarlyLog const&) = delete;
    EarlyLog& operator=(EarlyLog const&) = delete;

    // The program's thread, from the log.
    void chunk_full(LogEntries const& entries) override;
    void before_change() override { give_up(); }

    // The program's thread: whether the thread runs (and has not given up).
    bool running() const { return thread_.joinable() && !given_up_; }
    // The program's thread: stops the thread, drops the file; nothing more is started.
    void give_up();
    // The program's thread, done with the log: `job` is run on the thread once all it was handed is
    // formatted into the file. False (the job not taken) when the thread does not run.
    bool finish(std::function<void()> job);
    // Waits for the thread (and its last job) to end.
    void join();
    // The file with the heading for `dropped` and the lines of the first `formatted` entries, `size`
    // bytes; null when there is none (never started, given up, a write failed, another heading).
    std::unique_ptr<pc::FileWriter> take(std::size_t dropped, std::size_t& formatted, std::uint64_t& size);
    // Whether take() gave the file (read once the thread is joined; for the tests).
    bool taken() const { return taken_; }

private:
    void run();
    DeviceLog const& log_;
    std::filesystem::path state_path_;
    std::thread thread_;
    // The program's thread only.
    bool given_up_ = false;
    std::size_t published_ = 0;  // chunks handed over
    std::size_t dropped_ = 0;    // the heading's count, read at the start
    std::mutex mutex_;           // guards what follows
    std::condition_variable wake_;
    std::vector<LogEntries::ChunkData> chunks_;  // handed over
    bool stop_ = false;
    std::function<void()> job_;
    // The thread's (and, once it is joined or in its job, take()'s).
    std::unique_ptr<pc::FileWriter> writer_;
    std::size_t formatted_ = 0;  // entries in the file
    std::uint64_t size_ = 0;
    bool taken_ = false;
};

// The log file kept up to date while a program runs, at a cost of what is new. The log is given as its
// count of dropped entries and its lines in parts (each part some whole lines, the earlier parts as they
// were given before). The first write, a write after the log dropped its older half (a new heading) and
// a write that finds the file on disk not as this writer left it (replaced, shortened, grown) replace
// the file whole, atomically, as write_log_text does; every other write appends the parts that are new
// to the file and flushes them to the disk. The file's bytes are the same as write_log_text's. A reader
// may meet the last line half appended, so the readers take only lines that end in a line end; a run
// killed in the middle of an append leaves such a line, which the next run's first write replaces.
class LogFileWriter {
public:
    explicit LogFileWriter(std::filesystem::path const& state_path);
    using Parts = std::vector<std::shared_ptr<std::string const>>;
    // `entries`: how many entries the parts hold, the dropped ones counted (0: not said; a later write
    // of the log itself then replaces the file).
    bool write(std::size_t dropped, Parts const& parts, std::string& error, std::size_t entries = 0);
    // The log itself, its lines formatted a piece at a time into the file (no text of the whole log is
    // made): the entries the file does not hold yet appended, or the file replaced whole, as above. A
    // later write of parts replaces the file. `before_landing`, when given, is called once before the
    // new bytes can be seen at the log's name (before the first append; after the whole new file is
    // written to its temporary file and flushed to the disk, before the rename), also when the write
    // fails before that: a caller that writes the state file meanwhile makes the log wait there for it.
    // `early`, when given, holds the file's first lines already where the file is replaced whole.
    bool write(DeviceLog const& log, std::string& error, std::function<void()> const& before_landing = {},
               EarlyLog* early = nullptr);
    // How the last write went (for the tests and the benchmark).
    bool last_appended() const { return last_appended_; }

private:
    template <class Land>
    bool write_log(DeviceLog const& log, std::string& error, Land& land, EarlyLog* early);
    bool append(Parts const& parts);
    // The file opened for appending when it is still the one last written, as it was left; else -1.
    int open_as_left() const;
    std::filesystem::path path_;
    bool known_ = false;       // the file on disk is the one this writer last wrote
    std::size_t dropped_ = 0;  // its heading's count
    std::size_t parts_ = 0;    // the parts it holds (kNotParts: it was written from the log itself)
    std::size_t entries_ = 0;  // the entries it holds, the dropped ones counted (0: not known)
    static constexpr std::size_t kNotParts = static_cast<std::size_t>(-1);
    std::uint64_t size_ = 0;  // its size, and where it is
    std::uint64_t device_ = 0, inode_ = 0;
    bool last_appended_ = false;
};

// Whether `path` may take a state file: false, with a message, for a read-only file, a device, a FIFO
// or a folder (checked before a program sends anything).
bool can_save_state(std::filesystem::path const& path, std::string& error);

// Copies a damaged file to a free "<path>.damaged[.N]" name; returns that name (nothing on failure).
std::optional<std::filesystem::path> keep_damaged_copy(std::filesystem::path const& path);

// Where the state file lives: $GLYPHDECK_DEVICE, else $XDG_STATE_HOME/glyphdeck/keyboard.state, else
// $HOME/.local/state/glyphdeck/keyboard.state. `env` looks a variable up (empty counts as unset).
// Nothing when none of the three is set.
using EnvLookup = std::function<std::optional<std::string>(char const* name)>;
std::optional<std::filesystem::path> default_state_path(EnvLookup const& env);
// The process environment as an EnvLookup.
std::optional<std::string> process_env(char const* name);

// A keyboard fresh from the factory as the settings describe it: GLYPHDECK_MODEL (one model letter,
// default kDefaultModel) and GLYPHDECK_VERSION (at most kVersionLength characters, default
// kDefaultVersion). Nothing, with a message naming the setting in `error`, for a value it cannot be.
std::optional<Memory> new_keyboard_from_settings(EnvLookup const& env, std::string& error);

// The PC layout the tools name keys and show what they type with: GLYPHDECK_PC_LAYOUT as the PC's
// settings take it (us uk fr gr it sp sf sg, in either case; unset or empty: us). Nothing, with a
// message naming the setting in `error`, for another word.
std::optional<pc::Country> pc_layout_from_settings(EnvLookup const& env, std::string& error);

// Writes `memory` to `path` without looking at what is there (a program that holds the keyboard's lock
// and has loaded the file: its saves while it runs).
bool write_state(std::filesystem::path const& path, Memory const& memory, std::string& error);
bool write_state_text(std::filesystem::path const& path, std::string_view text, std::string& error);
// How the state file and its log are written (pc/file_write.h): a device or FIFO refused, the missing
// folders made 0700.
pc::WriteOptions const& state_write_options();

// Writes `text` to `path` as pc/file_write.h does (symlinks followed, atomic, modes kept).
bool write_file_atomically(std::filesystem::path const& path, std::string_view text, std::string& error);

}  // namespace glyph::device
