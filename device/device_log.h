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
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "device/hex.h"
#include "pc/cable.h"
#include "pc/time.h"

namespace glyph::device {

enum class LogKind : std::uint8_t {
    Byte,     // one byte as the receiver decoded it
    Command,  // one command as the firmware parsed and carried it out
    Answer,   // what the keyboard sent back (keys pressed, AT answers)
    Error,    // lost, garbled or unparsable input
};

// One entry as it is read back: its text a view into the log's storage, valid until the log changes.
struct LogEntryView {
    Time time;
    cable::Path path = cable::Path::At;
    LogKind kind = LogKind::Byte;
    std::string_view text;
};

// One entry as a value of its own.
struct LogEntry {
    Time time;
    cable::Path path = cable::Path::At;
    LogKind kind = LogKind::Byte;
    std::string text;
    operator LogEntryView() const { return {time, path, kind, text}; }
};

std::string_view path_name(cable::Path path);  // "xt", "at", "30"
std::string_view kind_name(LogKind kind);      // "byte", "command", "answer", "error"

// One line of text per entry: "<seconds> <path> <kind> <text>".
std::string format_entry(LogEntryView const& entry);
// The same line appended to `line` (no line end), for writers that put many entries in one text.
void append_entry(std::string& line, LogEntryView const& entry);
// The same line written at `out`, which has room for kEntryHeadRoom + the entry's text; returns its end.
constexpr std::size_t kEntryHeadRoom = 64;
char* write_entry(char* out, LogEntryView const& entry);
// For a writer of many lines in order: the whole seconds the last stamp wrote, kept to be copied while
// they stay the same (they change once in hundreds of entries). The lines are those of write_entry.
struct StampCache {
    std::uint64_t seconds = ~std::uint64_t{0};
    char head[6] = {};  // "   58."
};
char* write_entry(char* out, LogEntryView const& entry, StampCache& cache);

// The entries in order, kept in chunks of kChunk: adding one never moves the others (a long run costs
// no copies of what is already logged), and dropping the older half frees whole chunks. A chunk keeps
// each entry as 8 bytes (its time after the chunk's first entry, its path and kind, where its text
// lies) and the texts one after another in one block beside them: a full keyboard's load logs some
// 80,000 entries, most of them a byte's two digits, and every page of them is a fresh page to the host.
class LogEntries {
public:
    static constexpr std::size_t kChunk = 2000;

    // Told by the thread that adds: when a chunk is full (before the next entry starts another), and
    // before entries are dropped or cleared. A watcher is not copied with the entries.
    class Watcher {
    public:
        virtual void chunk_full(LogEntries const& entries) = 0;
        virtual void before_change() = 0;

    protected:
        ~Watcher() = default;
    };
    void watch(Watcher* watcher) { watcher_.to = watcher; }

private:
    struct Record;

public:
    // A full chunk's storage, which stays where it lies (the chunks' own list may move) until the chunk
    // is dropped or the entries cleared: a thread handed it may read it while entries are added.
    class ChunkData {
    public:
        LogEntryView operator[](std::size_t i) const { return view_of(records_[i], base_, texts_, overflow_); }

    private:
        friend class LogEntries;
        Record const* records_ = nullptr;
        Nanoseconds base_ = 0;
        char const* texts_ = nullptr;
        LogEntry const* overflow_ = nullptr;
    };
    // Chunk `c` (its entries c * kChunk ... c * kChunk + kChunk - 1), which must be full.
    ChunkData chunk_data(std::size_t c) const {
        ChunkData data;
        data.records_ = chunks_[c].records.data();
        data.base_ = chunks_[c].base;
        data.texts_ = chunks_[c].texts.data();
        data.overflow_ = chunks_[c].overflow.data();
        return data;
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LogEntryView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = LogEntryView;

        const_iterator() = default;
        LogEntryView operator*() const { return (*entries_)[index_]; }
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
        const_iterator(LogEntries const* entries, std::size_t index) : entries_(entries), index_(index) {}
        LogEntries const* entries_ = nullptr;
        std::size_t index_ = 0;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    LogEntryView operator[](std::size_t i) const { return chunks_[i / kChunk].view(i % kChunk); }
    LogEntryView back() const { return (*this)[size_ - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void push_back(LogEntry&& entry) { emplace_back(entry.time, entry.path, entry.kind, entry.text); }
    [[gnu::always_inline]] void emplace_back(Time time, cable::Path path, LogKind kind, std::string_view text) {
        // Most entries, inline: a byte's two digits from the digit table, in a chunk with room, near the
        // chunk's first entry. The record holds the byte.
        if (std::uint32_t const pair = hex_pair_index(text); pair < 256 && !chunks_.empty()) [[likely]] {
            Chunk& chunk = chunks_.back();
            auto const after = static_cast<std::uint64_t>(time.ns) - static_cast<std::uint64_t>(chunk.base);
            if (chunk.records.size() < kChunk && time.ns >= chunk.base && after < kFar) [[likely]] {
                chunk.records.push_back(
                    Record{static_cast<std::uint32_t>(after), head_of(path, kind) | kHexPair << 4 | pair << 12});
                ++size_;
                return;
            }
        }
        add_any(time, path, kind, text);
    }
    // Drops the first `count` entries, a whole number of chunks.
    void drop_front(std::size_t count);
    void clear() {
        if (watcher_.to != nullptr) watcher_.to->before_change();
        chunks_.clear();
        size_ = 0;
    }

private:
    // A record's time that is not a 32-bit count of nanoseconds after the chunk's first entry: the time
    // is in the block (8 bytes, before the text).
    static constexpr std::uint32_t kFar = 0xFFFFFFFF;
    // A record's text length is below kHexPair, or one of three marks. kHexPair: the text is the digit
    // table's pair (device/hex.h) of the byte the place holds. kLengthInBlock: the length is in the block
    // (8 bytes, before the text). kOverflow: the entry is the chunk's overflow entry the place names.
    static constexpr std::uint32_t kHexPair = 0xFD, kLengthInBlock = 0xFE, kOverflow = 0xFF;
    // Which byte's pair in the digit table `text` is (hex_pair's view), or 256 for any other text.
    static std::uint32_t hex_pair_index(std::string_view text) {
        auto const at =
            reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(kHexPairs.data());
        return text.size() == 2 && at < kHexPairs.size() && at % 2 == 0 ? static_cast<std::uint32_t>(at / 2) : 256;
    }
    // A record's place in the block has 20 bits: an entry that would start beyond is an overflow entry
    // (only where a chunk's texts pass a megabyte).
    static constexpr std::size_t kPlaces = std::size_t{1} << 20;
    static_assert(static_cast<unsigned>(cable::Path::Model30) < 4 && static_cast<unsigned>(LogKind::Error) < 4,
                  "a record keeps the path and the kind in two bits each");
    struct Record {
        std::uint32_t after;   // nanoseconds after the chunk's base, or kFar
        std::uint32_t packed;  // path (bits 0-1), kind (2-3), text length (4-11), place in the block (12-31)
    };
    static_assert(sizeof(Record) == 8);
    template <class T>
    static void append_raw(std::string& texts, T value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        texts.append(bytes, sizeof bytes);
    }
    static LogEntryView view_of(Record const& r, Nanoseconds base, char const* texts, LogEntry const* overflow) {
        std::uint32_t const length = (r.packed >> 4) & 0xFF;
        std::size_t const place = r.packed >> 12;
        if (length == kOverflow) [[unlikely]]
            return overflow[place];
        if (length == kHexPair)
            return {Time{base + static_cast<Nanoseconds>(r.after)}, static_cast<cable::Path>(r.packed & 3),
                    static_cast<LogKind>((r.packed >> 2) & 3), hex_pair(static_cast<std::uint8_t>(place))};
        char const* text = texts + place;
        Nanoseconds ns = base + static_cast<Nanoseconds>(r.after);
        if (r.after == kFar) {
            std::memcpy(&ns, text, sizeof ns);
            text += sizeof ns;
        }
        std::size_t size = length;
        if (length == kLengthInBlock) {
            std::memcpy(&size, text, sizeof size);
            text += sizeof size;
        }
        return {Time{ns}, static_cast<cable::Path>(r.packed & 3), static_cast<LogKind>((r.packed >> 2) & 3),
                std::string_view(text, size)};
    }
    struct Chunk {
        Nanoseconds base = 0;  // the time of its first entry
        std::vector<Record> records;
        std::string texts;               // the entries' far times, long lengths and texts one after another
        std::vector<LogEntry> overflow;  // the entries that start beyond the block's places
        LogEntryView view(std::size_t i) const { return view_of(records[i], base, texts.data(), overflow.data()); }
    };
    static std::uint32_t head_of(cable::Path path, LogKind kind) {
        return static_cast<std::uint32_t>(path) | static_cast<std::uint32_t>(kind) << 2;
    }
    // Any entry: a new chunk where the last is full, a far time, a text of its own in the block, an
    // overflow entry.
    void add_any(Time time, cable::Path path, LogKind kind, std::string_view text);
    void new_chunk(Time first);
    // Every chunk but the last is full, so entry i is at chunk i / kChunk, place i % kChunk.
    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
    // The watcher, left behind by a copy.
    struct WatcherRef {
        Watcher* to = nullptr;
        WatcherRef() = default;
        WatcherRef(WatcherRef const&) {}
        WatcherRef& operator=(WatcherRef const&) { return *this; }
    };
    WatcherRef watcher_;
};

class DeviceLog {
public:
    // The log keeps the last kCapacity entries: a runaway sender cannot grow it without bound.
    static constexpr std::size_t kCapacity = 200'000;
    static_assert(kCapacity / 2 % LogEntries::kChunk == 0, "the older half is a whole number of chunks");

    void add(Time time, cable::Path path, LogKind kind, std::string const& text) {
        add(time, path, kind, std::string_view(text));
    }
    // A short text (a byte's two hex digits) written into the entry where it is made.
    [[gnu::always_inline]] void add(Time time, cable::Path path, LogKind kind, std::string_view text) {
        if (entries_.size() >= kCapacity) [[unlikely]]
            drop_older_half();
        entries_.emplace_back(time, path, kind, text);
    }
    void add(Time time, cable::Path path, LogKind kind, char const* text) {
        add(time, path, kind, std::string_view(text));
    }
    LogEntries const& entries() const { return entries_; }
    // See LogEntries::Watcher; null: none.
    void watch(LogEntries::Watcher* watcher) { entries_.watch(watcher); }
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
