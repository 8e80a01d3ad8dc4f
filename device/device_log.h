// The keyboard's log: what it received, path by path, as decoded bytes and as parsed commands, and what
// it could not use.
//
// Every entry carries the virtual time and the path. Bytes are logged as the receiver decoded them
// (after the AT and class-3 escape), commands as the firmware parsed them, faults (a lost XT frame, an
// unparsable byte, a command outside command mode) as errors. deckemu log prints it; the state file
// keeps it beside the memory so that a user sees what the last program sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/cable.h"
#include "pc/time.h"

namespace glyph::device {

enum class LogKind : std::uint8_t {
    Byte,     // one byte as the receiver decoded it
    Command,  // one command as the firmware parsed and carried it out
    Answer,   // what the keyboard sent back (keys pressed, AT answers)
    Error,    // lost, garbled or unparsable input
};

struct LogEntry {
    Time time;
    cable::Path path = cable::Path::At;
    LogKind kind = LogKind::Byte;
    std::string text;
};

std::string_view path_name(cable::Path path);  // "xt", "at", "30"
std::string_view kind_name(LogKind kind);      // "byte", "command", "answer", "error"

// One line of text per entry: "<seconds> <path> <kind> <text>".
std::string format_entry(LogEntry const& entry);

class DeviceLog {
public:
    // The log keeps the last kCapacity entries: a runaway sender cannot grow it without bound.
    static constexpr std::size_t kCapacity = 200'000;

    void add(Time time, cable::Path path, LogKind kind, std::string text);
    std::vector<LogEntry> const& entries() const { return entries_; }
    std::size_t dropped() const { return dropped_; }
    void clear() {
        entries_.clear();
        dropped_ = 0;
    }

    // Every entry of `kind`, for tests and tools.
    std::vector<std::string> texts(LogKind kind) const;

private:
    std::vector<LogEntry> entries_;
    std::size_t dropped_ = 0;
};

}  // namespace glyph::device
