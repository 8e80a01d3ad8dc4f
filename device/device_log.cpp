// The keyboard's log of what it received and what it did with it.
#include "device/device_log.h"

#include <algorithm>
#include <cstdio>

namespace glyph::device {

std::string_view path_name(cable::Path path) {
    switch (path) {
        case cable::Path::Xt: return "xt";
        case cable::Path::At: return "at";
        case cable::Path::Model30: return "30";
    }
    return "?";
}

std::string_view kind_name(LogKind kind) {
    switch (kind) {
        case LogKind::Byte: return "byte";
        case LogKind::Command: return "command";
        case LogKind::Answer: return "answer";
        case LogKind::Error: return "error";
    }
    return "?";
}

namespace {

// The time stamp as "%12.6f" prints the seconds (the nanoseconds divided by 10^9 as a double), in
// integer arithmetic: rounding to the microsecond is decided by the three digits below it, except when
// they are exactly 500 and the double's own rounding decides, where the formatted print is asked.
// Below 10^15 ns the double is within far less than a nanosecond of the exact quotient.
// Writes into `out` (room for kStampRoom) and returns the length.
constexpr std::size_t kStampRoom = 40;
std::size_t format_stamp(char* out, Nanoseconds ns) {
    constexpr Nanoseconds kExactBelow = 1'000'000'000'000'000;
    if (ns < 0 || ns >= kExactBelow || ns % 1000 == 500) {
        int const n = std::snprintf(out, kStampRoom, "%12.6f", static_cast<double>(ns) / kSecond);
        return n > 0 ? std::min(static_cast<std::size_t>(n), kStampRoom - 1) : 0;
    }
    Nanoseconds micro = (ns + 500) / 1000;
    char digits[32];
    std::size_t n = 0;
    for (int i = 0; i < 6; ++i, micro /= 10) digits[n++] = static_cast<char>('0' + micro % 10);
    digits[n++] = '.';
    do {
        digits[n++] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    } while (micro > 0);
    std::size_t length = 0;
    for (; length + n < 12; ++length) out[length] = ' ';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

}  // namespace

void append_entry(std::string& line, LogEntry const& entry) {
    // "<stamp> <path> <kind padded to 8>" made in one buffer, then the text.
    char head[kStampRoom + 16];
    std::size_t n = format_stamp(head, entry.time.ns);
    head[n++] = ' ';
    for (char c : path_name(entry.path)) head[n++] = c;
    head[n++] = ' ';
    std::string_view const kind = kind_name(entry.kind);
    for (char c : kind) head[n++] = c;
    for (std::size_t i = kind.size(); i < 8; ++i) head[n++] = ' ';
    line.append(head, n);
    line += entry.text;
}

std::string format_entry(LogEntry const& entry) {
    std::string line;
    line.reserve(24 + entry.text.size());
    append_entry(line, entry);
    return line;
}

void LogEntries::new_chunk() {
    chunks_.emplace_back();
    chunks_.back().reserve(kChunk);
}

void LogEntries::push_back(LogEntry&& entry) {
    if (chunks_.empty() || chunks_.back().size() == kChunk) new_chunk();
    chunks_.back().push_back(std::move(entry));
    ++size_;
}

void LogEntries::drop_front(std::size_t count) {
    std::size_t const whole = std::min(count, size_) / kChunk;
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(whole));
    size_ -= whole * kChunk;
}

void DeviceLog::drop_older_half() {
    entries_.drop_front(kCapacity / 2);
    dropped_ += kCapacity / 2;
}

void DeviceLog::add(Time time, cable::Path path, LogKind kind, std::string text) {
    if (entries_.size() >= kCapacity) drop_older_half();
    entries_.push_back(LogEntry{time, path, kind, std::move(text)});
}

std::vector<std::string> DeviceLog::texts(LogKind kind) const {
    std::vector<std::string> out;
    for (auto const& e : entries_)
        if (e.kind == kind) out.push_back(e.text);
    return out;
}

}  // namespace glyph::device
