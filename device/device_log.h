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
#include <iterator>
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
// The same line appended to `line` (no line end), for writers that put many entries in one text.
void append_entry(std::string& line, LogEntry const& entry);
// The same line written at `out`, which has room for kEntryHeadRoom + the entry's text; returns its end.
constexpr std::size_t kEntryHeadRoom = 64;
char* write_entry(char* out, LogEntry const& entry);

// The entries in order, kept in chunks of kChunk: adding one never moves the others (a long run costs
// no copies of what is already logged), and dropping the older half frees whole chunks.
class LogEntries {
public:
    static constexpr std::size_t kChunk = 2000;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LogEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = LogEntry const*;
        using reference = LogEntry const&;

        const_iterator() = default;
        reference operator*() const { return (*chunks_)[index_ / kChunk][index_ % kChunk]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const_iterator const& a, const_iterator const& b) { return a.index_ == b.index_; }

    private:
        friend class LogEntries;
        const_iterator(std::vector<std::vector<LogEntry>> const* chunks, std::size_t index)
            : chunks_(chunks), index_(index) {}
        std::vector<std::vector<LogEntry>> const* chunks_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    LogEntry const& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    LogEntry const& back() const { return chunks_.back().back(); }
    const_iterator begin() const { return {&chunks_, 0}; }
    const_iterator end() const { return {&chunks_, size_}; }

    void push_back(LogEntry&& entry);
    // An entry from a short text (the caller makes no string for it).
    void emplace_back(Time time, cable::Path path, LogKind kind, std::string_view text) {
        if (chunks_.empty() || chunks_.back().size() == kChunk) new_chunk();
        chunks_.back().push_back(LogEntry{time, path, kind, std::string(text)});
        ++size_;
    }
    // Drops the first `count` entries, a whole number of chunks.
    void drop_front(std::size_t count);
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

private:
    void new_chunk();
    // Every chunk but the last is full, so entry i is at chunk i / kChunk, place i % kChunk.
    std::vector<std::vector<LogEntry>> chunks_;
    std::size_t size_ = 0;
};

class DeviceLog {
public:
    // The log keeps the last kCapacity entries: a runaway sender cannot grow it without bound.
    static constexpr std::size_t kCapacity = 200'000;
    static_assert(kCapacity / 2 % LogEntries::kChunk == 0, "the older half is a whole number of chunks");

    void add(Time time, cable::Path path, LogKind kind, std::string text);
    // A short text (a byte's two hex digits) written into the entry where it is made.
    void add(Time time, cable::Path path, LogKind kind, std::string_view text) {
        if (entries_.size() >= kCapacity) drop_older_half();
        entries_.emplace_back(time, path, kind, text);
    }
    void add(Time time, cable::Path path, LogKind kind, char const* text) {
        add(time, path, kind, std::string_view(text));
    }
    LogEntries const& entries() const { return entries_; }
    std::size_t dropped() const { return dropped_; }
    void clear() {
        entries_.clear();
        dropped_ = 0;
    }

    // Every entry of `kind`, for tests and tools.
    std::vector<std::string> texts(LogKind kind) const;

private:
    // Drops the older half at once, so that a long run costs amortised constant time per entry.
    void drop_older_half();
    LogEntries entries_;
    std::size_t dropped_ = 0;
};

}  // namespace glyph::device
