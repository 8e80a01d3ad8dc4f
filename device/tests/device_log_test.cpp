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

}  // namespace
}  // namespace glyph::device
