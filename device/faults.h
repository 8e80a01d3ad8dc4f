// The fault switchboard: ways a keyboard misbehaves, switched on by tests.
//
// A keyboard in the field loses bytes, asks for them again, answers late or not at all, and takes its
// time to come back from a reset; the link and the programs must survive each. (A stuck input buffer
// of the 8042 belongs to the PC's side of the cable; keys a user types while a program waits come from
// the PC's user input.)
#pragma once

#include <cstdint>

#include "pc/time.h"

namespace glyph::device {

enum class IdentifyFault : std::uint8_t {
    Normal,
    None,  // the identification query is never answered
    Late,  // it is answered identify_delay later than usual
};

struct Faults {
    // AT path: the next this many bytes are lost without an ACK (the PC tries again); -1: every byte.
    int no_ack_bytes = 0;
    // AT path: the next this many bytes are answered with RESEND (0xFE) and not taken; -1: every byte.
    int resend_bytes = 0;
    IdentifyFault identify = IdentifyFault::Normal;
    Nanoseconds identify_delay = 2 * kSecond;
    // A reset that keeps the keyboard busy this long instead of its usual time (0: usual).
    Nanoseconds slow_reset = 0;
};

}  // namespace glyph::device
