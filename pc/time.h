// Virtual time of the virtual PC.
//
// The PC counts its time in processor cycles at its configured clock; everything that crosses the
// keyboard cable is stamped in nanoseconds, so that the keyboard's timing does not depend on the
// processor it is attached to. Nothing here sleeps or reads a host clock.
#pragma once

#include <compare>
#include <cstdint>

namespace glyph {

// Nanoseconds since the machine was switched on.
using Nanoseconds = std::int64_t;

constexpr Nanoseconds kMicrosecond = 1'000;
constexpr Nanoseconds kMillisecond = 1'000'000;
constexpr Nanoseconds kSecond = 1'000'000'000;

// A point on the virtual time line (nanoseconds since power-on).
struct Time {
    Nanoseconds ns = 0;

    friend constexpr auto operator<=>(Time, Time) = default;
    constexpr Time operator+(Nanoseconds d) const { return Time{ns + d}; }
    constexpr Nanoseconds operator-(Time other) const { return ns - other.ns; }
};

}  // namespace glyph
