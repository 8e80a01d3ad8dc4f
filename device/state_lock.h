// The keyboard's lock: one program at a time drives a keyboard, as one cable reaches one PC.
//
// A program that talks to the keyboard holds an exclusive lock on its state for its whole run: flock
// (LOCK_EX | LOCK_NB) on "<state file>.lock" beside the state file (beside a symlink's target, so every
// name of one keyboard shares one lock). The lock file is made once and never replaced or removed (a
// replaced lock file would let two holders lock two different files); it holds the name and process id
// of the program that holds it, for the message the next one gives. A second program does not wait: it
// stops before it sends anything. The kernel drops the lock when the holder ends, however it ends.
// Readers (deckemu show, render, type, log) never take it: the state file is replaced atomically, so
// they always read a whole one.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace glyph::device {

// "<state file>.lock", beside the file a symlinked state file points to.
std::filesystem::path lock_path(std::filesystem::path const& state_path);

class StateLock {
public:
    enum class Outcome : std::uint8_t { Taken, Busy, Failed };

    // Takes the lock for `program`. Busy: another program holds it, `error` names the state file and
    // the holder ("... is in use by deckedit (process 4711) ..."). Failed: the lock file cannot be made
    // or opened, `error` says why.
    static std::unique_ptr<StateLock> take(std::filesystem::path const& state_path, std::string_view program,
                                           Outcome& outcome, std::string& error);
    ~StateLock();
    StateLock(StateLock const&) = delete;
    StateLock& operator=(StateLock const&) = delete;

private:
    explicit StateLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace glyph::device
