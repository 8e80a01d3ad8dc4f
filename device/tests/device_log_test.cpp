// The log's lines: the time stamp is "%12.6f" of the seconds, byte for byte, however it is made.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "device/device_log.h"

namespace glyph::device {
namespace {

std::string printed(Nanoseconds ns, std::string_view rest) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%12.6f", static_cast<double>(ns) / kSecond);
    return std::string(stamp) + std::string(rest);
}

TEST(DeviceLog, TimeStampsAreThoseOfTheFormattedPrint) {
    std::vector<Nanoseconds> times = {0,
                                      1,
                                      499,
                                      500,
                                      501,
                                      999,
                                      1000,
                                      1'500,
                                      999'999'499,
                                      999'999'500,
                                      999'999'501,
                                      kSecond,
                                      12'345'678'901,
                                      99'999'999'999'999,
                                      1'000'000'000'000'000,
                                      123'456'789'012'345'678};
    std::mt19937_64 random(7);
    for (int i = 0; i < 100'000; ++i) times.push_back(static_cast<Nanoseconds>(random() % 400'000'000'000));
    // Exactly 500 ns below a microsecond: the double's side of the midpoint decides, across the whole
    // range the stamps are made for; on the midpoint (multiples of 7,812,500 ns, k/128 s) half to even.
    for (int i = 0; i < 100'000; ++i)
        times.push_back(static_cast<Nanoseconds>(random() % 1'000'000'000'000) * 1000 + 500);
    for (Nanoseconds k = 1; k < 2000; ++k) times.push_back(k * 7'812'500);
    for (Nanoseconds k : {1'000'000LL, 10'000'000LL, 100'000'000LL, 127'999'999LL})
        times.push_back(k * 7'812'500), times.push_back(k * 7'812'500 + 1000);
    for (Nanoseconds e = 1; e < 1'000'000'000'000'000; e *= 10)
        for (Nanoseconds d : {-1000, -500, -1, 0, 1, 500})
            if (e + d >= 0) times.push_back(e + d), times.push_back(999'999'999'999'999 - e + 1 + d);
    StampCache cache;  // as a writer of many lines keeps it, through times in and out of order
    for (Nanoseconds ns : times) {
        LogEntry entry{Time{ns}, cable::Path::Model30, LogKind::Answer, "key 30"};
        ASSERT_EQ(format_entry(entry), printed(ns, " 30 answer  key 30")) << ns;
        char line[kEntryHeadRoom + 8];
        ASSERT_EQ(std::string(line, write_entry(line, entry, cache)), format_entry(entry)) << ns;
    }
    // A byte's two digits (copied without a call), a text of one character and none at all.
    for (std::string_view text : {"1B", "E", ""}) {
        LogEntry entry{Time{12'345'678'901}, cable::Path::Xt, LogKind::Byte, std::string(text)};
        EXPECT_EQ(format_entry(entry), printed(12'345'678'901, " xt byte    " + std::string(text)));
    }
}

// The log keeps the last entries in order, drops the older half when full, and reads the same by
// index and by iteration, whichever chunk an entry is in.
TEST(DeviceLog, KeepsTheLastEntriesInOrderAndDropsTheOlderHalf) {
    constexpr std::size_t kChunk = LogEntries::kChunk, kFull = DeviceLog::kCapacity;
    struct Case {
        std::size_t added, dropped;
    };
    for (Case c : {Case{0, 0}, Case{1, 0}, Case{kChunk, 0}, Case{kChunk + 1, 0}, Case{kFull, 0},
                   Case{kFull + 1, kFull / 2}, Case{2 * kFull + 1, kFull + kFull / 2}}) {
        DeviceLog log;
        for (std::size_t i = 0; i < c.added; ++i)
            log.add(Time{static_cast<Nanoseconds>(i)}, cable::Path::At, LogKind::Byte, std::to_string(i));
        ASSERT_EQ(log.dropped(), c.dropped) << c.added;
        ASSERT_EQ(log.entries().size(), c.added - c.dropped) << c.added;
        std::size_t i = 0;
        for (LogEntryView const e : log.entries()) {
            LogEntryView const by_index = log.entries()[i];
            ASSERT_EQ(e.text.data(), by_index.text.data()) << c.added << " " << i;
            ASSERT_EQ(e.time, by_index.time) << c.added << " " << i;
            ASSERT_EQ(e.time.ns, static_cast<Nanoseconds>(c.dropped + i)) << c.added << " " << i;
            ASSERT_EQ(e.text, std::to_string(c.dropped + i));
            ++i;
        }
        ASSERT_EQ(i, log.entries().size());
        log.clear();
        ASSERT_TRUE(log.entries().empty());
        ASSERT_EQ(log.dropped(), 0u);
    }
}

// Each entry reads back as it was added, by index, by iteration and from its full chunk's storage,
// whatever its time (far from its chunk's first entry, before it, at the edges of what a record keeps
// itself) and its text (empty, a byte's two digits, at the lengths kept beside the text, long); and
// a chunk whose texts pass a megabyte keeps its later entries beside the block.
TEST(DeviceLog, EveryEntryReadsBackAsItWasAdded) {
    constexpr Nanoseconds kFar = 0xFFFFFFFF;  // a record's own count of nanoseconds ends below it
    std::vector<LogEntry> added;
    auto add = [&](Nanoseconds ns, std::string text) {
        auto const n = added.size();
        added.push_back(LogEntry{Time{ns}, static_cast<cable::Path>(n % 3), static_cast<LogKind>(n % 4), text});
    };
    Nanoseconds const base = 5 * kSecond;
    add(base, "1B");
    for (Nanoseconds ns : {base, base + 1, base + kFar - 1, base + kFar, base + kFar + 1, base - 1, Nanoseconds{0},
                           Nanoseconds{1'000'000'000'000'000'000}, base + 2})
        add(ns, "E");
    for (std::size_t length : {0, 1, 2, 3, 253, 254, 255, 256, 70'000})
        for (Nanoseconds ns : {base + 3, base + kFar + 7})
            add(ns, std::string(length, static_cast<char>('a' + length % 26)));
    // The next chunk: its texts pass a megabyte half way.
    while (added.size() < LogEntries::kChunk) add(base + 9, "2C");
    for (std::size_t i = 0; i < LogEntries::kChunk; ++i)
        add(base + 10 + static_cast<Nanoseconds>(i), std::string(1000, 'x') + std::to_string(i));
    add(base + kFar * 3, "end");

    DeviceLog log;
    for (auto const& e : added) log.add(e.time, e.path, e.kind, e.text);
    LogEntries const& entries = log.entries();
    ASSERT_EQ(entries.size(), added.size());
    std::size_t i = 0;
    for (LogEntryView const e : entries) {
        LogEntryView const by_index = entries[i];
        LogEntryView const want = added[i];
        ASSERT_EQ(e.time, want.time) << i;
        ASSERT_EQ(e.path, want.path) << i;
        ASSERT_EQ(e.kind, want.kind) << i;
        ASSERT_EQ(e.text, want.text) << i;
        ASSERT_EQ(by_index.text.data(), e.text.data()) << i;
        if (i < 2 * LogEntries::kChunk) {
            LogEntryView const stored = entries.chunk_data(i / LogEntries::kChunk)[i % LogEntries::kChunk];
            ASSERT_EQ(stored.text.data(), e.text.data()) << i;
            ASSERT_EQ(stored.time, e.time) << i;
        }
        ++i;
    }
    EXPECT_EQ(format_entry(entries.back()), format_entry(added.back()));

    // A byte's digits as the digit table has them read back as that table's pair, near or far.
    DeviceLog bytes;
    for (int b = 0; b < 256; ++b)
        for (Nanoseconds ns : {base, base + kFar})
            bytes.add(Time{ns + b}, cable::Path::Xt, LogKind::Byte, hex_pair(static_cast<std::uint8_t>(b)));
    i = 0;
    for (LogEntryView const e : bytes.entries()) {
        int const b = static_cast<int>(i / 2);
        ASSERT_EQ(e.time.ns, (i % 2 == 0 ? base : base + kFar) + b) << i;
        ASSERT_EQ(e.text, hex(static_cast<std::uint8_t>(b))) << i;
        ASSERT_EQ(e.kind, LogKind::Byte) << i;
        ++i;
    }
    ASSERT_EQ(i, 512u);
}

}  // namespace
}  // namespace glyph::device
