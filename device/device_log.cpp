// The keyboard's log of what it received and what it did with it.
#include "device/device_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

// Two decimal digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Whether the double nearest ns / 10^9 (what "%12.6f" is given) lies above the exact quotient (+1),
// below it (-1) or on it (0), for 0 <= ns < 10^15. The double is M * 2^E with M < 2^53 and, in this
// range, -74 < E < 0: it lies above when M * 10^9 > ns * 2^-E, both sides below 2^84.
int double_against_exact(Nanoseconds ns) {
    double const d = static_cast<double>(ns) / kSecond;
    int e = 0;
    double const m = std::frexp(d, &e);
    auto const mantissa = static_cast<unsigned __int128>(static_cast<std::uint64_t>(std::ldexp(m, 53)));
    int const shift = 53 - e;  // -E
    unsigned __int128 const left = mantissa * static_cast<unsigned __int128>(kSecond);
    unsigned __int128 const right = static_cast<unsigned __int128>(ns) << shift;
    return left > right ? 1 : left < right ? -1 : 0;
}

// The time stamp as "%12.6f" prints the seconds (the nanoseconds divided by 10^9 as a double), in
// integer arithmetic. The print rounds the double's exact value to the microsecond; below 10^15 ns the
// double is within far less than a nanosecond of the exact quotient, so the three digits below the
// microsecond decide, except when they are exactly 500: then the quotient is the rounding's midpoint,
// and the side the double lies on decides (on it, which happens for multiples of 7,812,500 ns, the
// print rounds half to even). Outside that range (a negative time, over eleven days) the formatted
// print is asked. Writes into `out` (room for kStampRoom) and returns the length.
constexpr std::size_t kStampRoom = 40;
std::size_t format_stamp(char* out, Nanoseconds ns, StampCache* cache) {
    constexpr Nanoseconds kExactBelow = 1'000'000'000'000'000;
    if (ns < 0 || ns >= kExactBelow) {
        int const n = std::snprintf(out, kStampRoom, "%12.6f", static_cast<double>(ns) / kSecond);
        return n > 0 ? std::min(static_cast<std::size_t>(n), kStampRoom - 1) : 0;
    }
    auto micro = static_cast<std::uint64_t>(ns / 1000);
    Nanoseconds const below = ns % 1000;
    if (below > 500) {
        ++micro;
    } else if (below == 500) {
        int const side = double_against_exact(ns);
        if (side > 0 || (side == 0 && micro % 2 == 1)) ++micro;
    }
    // Seconds (below 10^6 here) and six decimals: "%12.6f" pads the whole to 12 characters, so the
    // seconds to at least 5.
    std::uint64_t seconds = micro / 1'000'000;
    auto fraction = static_cast<std::uint32_t>(micro % 1'000'000);
    if (seconds < 100'000) {
        // The common case, under 28 hours: exactly 12 characters, written in place.
        std::memcpy(out + 10, kDigitPairs + 2 * (fraction % 100), 2);
        std::memcpy(out + 8, kDigitPairs + 2 * (fraction / 100 % 100), 2);
        std::memcpy(out + 6, kDigitPairs + 2 * (fraction / 10'000), 2);
        if (cache != nullptr && cache->seconds == seconds) {
            std::memcpy(out, cache->head, 6);
            return 12;
        }
        auto const whole = static_cast<std::uint32_t>(seconds);
        out[5] = '.';
        // The seconds as five digits, two at a time, then their leading zeros as spaces (one digit stays).
        std::memcpy(out + 3, kDigitPairs + 2 * (whole % 100), 2);
        std::memcpy(out + 1, kDigitPairs + 2 * (whole / 100 % 100), 2);
        out[0] = static_cast<char>('0' + whole / 10'000);
        for (int i = 0; i < 4 && out[i] == '0'; ++i) out[i] = ' ';
        if (cache != nullptr) {
            cache->seconds = seconds;
            std::memcpy(cache->head, out, 6);
        }
        return 12;
    }
    char digits[24];
    char* p = digits + sizeof digits;
    for (int i = 0; i < 3; ++i, fraction /= 100) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (fraction % 100), 2);
    }
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + seconds % 10);
        seconds /= 10;
    } while (seconds > 0);
    auto const n = static_cast<std::size_t>(digits + sizeof digits - p);
    std::size_t length = 0;
    for (; length + n < 12; ++length) out[length] = ' ';
    std::memcpy(out + length, p, n);
    return length + n;
}

// "<path> <kind padded to 8>" after the stamp's space, each kind's its own fixed text.
constexpr char kPathNames[3][3] = {{'x', 't', ' '}, {'a', 't', ' '}, {'3', '0', ' '}};
constexpr char kKindNames[4][8] = {{'b', 'y', 't', 'e', ' ', ' ', ' ', ' '},
                                   {'c', 'o', 'm', 'm', 'a', 'n', 'd', ' '},
                                   {'a', 'n', 's', 'w', 'e', 'r', ' ', ' '},
                                   {'e', 'r', 'r', 'o', 'r', ' ', ' ', ' '}};

}  // namespace

namespace {

char* write_line(char* out, LogEntryView const& entry, StampCache* cache) {
    char* p = out + format_stamp(out, entry.time.ns, cache);
    *p++ = ' ';
    auto const path = static_cast<std::size_t>(entry.path);
    auto const kind = static_cast<std::size_t>(entry.kind);
    if (path < 3 && kind < 4) {
        std::memcpy(p, kPathNames[path], 3);
        std::memcpy(p + 3, kKindNames[kind], 8);
        p += 11;
    } else {  // no such value is made; written as the names say it
        for (char c : path_name(entry.path)) *p++ = c;
        *p++ = ' ';
        std::string_view const name = kind_name(entry.kind);
        for (char c : name) *p++ = c;
        for (std::size_t i = name.size(); i < 8; ++i) *p++ = ' ';
    }
    // Most texts are a byte's two digits: copied in place, without a call.
    if (entry.text.size() == 2) {
        p[0] = entry.text[0];
        p[1] = entry.text[1];
        return p + 2;
    }
    std::memcpy(p, entry.text.data(), entry.text.size());
    return p + entry.text.size();
}

}  // namespace

char* write_entry(char* out, LogEntryView const& entry) { return write_line(out, entry, nullptr); }
char* write_entry(char* out, LogEntryView const& entry, StampCache& cache) { return write_line(out, entry, &cache); }

void append_entry(std::string& line, LogEntryView const& entry) {
    std::size_t const at = line.size();
    line.resize(at + kEntryHeadRoom + entry.text.size());
    char* const end = write_entry(line.data() + at, entry);
    line.resize(static_cast<std::size_t>(end - line.data()));
}

std::string format_entry(LogEntryView const& entry) {
    std::string line;
    line.reserve(24 + entry.text.size());
    append_entry(line, entry);
    return line;
}

void LogEntries::new_chunk(Time first) {
    if (watcher_.to != nullptr && !chunks_.empty()) watcher_.to->chunk_full(*this);
    // The block's room as the last chunk's needed (a byte's digits take none, a command's text some 50
    // bytes), so that it rarely grows into fresh pages with a copy.
    std::size_t const room = chunks_.empty() ? 4096 : std::max<std::size_t>(4096, chunks_.back().texts.size() + 1024);
    chunks_.emplace_back();
    chunks_.back().base = first.ns;
    chunks_.back().records.reserve(kChunk);
    chunks_.back().texts.reserve(room);
}

void LogEntries::add_any(Time time, cable::Path path, LogKind kind, std::string_view text) {
    if (chunks_.empty() || chunks_.back().records.size() == kChunk) new_chunk(time);
    Chunk& chunk = chunks_.back();
    std::size_t const at = chunk.texts.size();
    std::uint32_t const head = head_of(path, kind);
    auto const after = static_cast<std::uint64_t>(time.ns) - static_cast<std::uint64_t>(chunk.base);
    bool const near = time.ns >= chunk.base && after < kFar;
    if (std::uint32_t const pair = hex_pair_index(text); pair < 256 && near) {
        chunk.records.push_back(Record{static_cast<std::uint32_t>(after), head | kHexPair << 4 | pair << 12});
    } else if (at >= kPlaces) {
        auto const place = static_cast<std::uint32_t>(chunk.overflow.size());
        chunk.overflow.push_back(LogEntry{time, path, kind, std::string(text)});
        chunk.records.push_back(Record{kFar, head | kOverflow << 4 | place << 12});
    } else {
        std::uint32_t packed = head | static_cast<std::uint32_t>(at) << 12;
        if (!near) append_raw(chunk.texts, time.ns);
        if (text.size() < kHexPair) {
            chunk.texts.append(text.data(), text.size());
            packed |= static_cast<std::uint32_t>(text.size()) << 4;
        } else {
            append_raw(chunk.texts, text.size());
            chunk.texts.append(text.data(), text.size());
            packed |= kLengthInBlock << 4;
        }
        chunk.records.push_back(Record{near ? static_cast<std::uint32_t>(after) : kFar, packed});
    }
    ++size_;
}

void LogEntries::drop_front(std::size_t count) {
    std::size_t const whole = std::min(count, size_) / kChunk;
    if (watcher_.to != nullptr && whole != 0) watcher_.to->before_change();
    chunks_.erase(chunks_.begin(), chunks_.begin() + static_cast<std::ptrdiff_t>(whole));
    size_ -= whole * kChunk;
}

void DeviceLog::drop_older_half() {
    entries_.drop_front(kCapacity / 2);
    dropped_ += kCapacity / 2;
}

std::vector<std::string> DeviceLog::texts(LogKind kind) const {
    std::vector<std::string> out;
    for (auto const& e : entries_)
        if (e.kind == kind) out.emplace_back(e.text);
    return out;
}

}  // namespace glyph::device
