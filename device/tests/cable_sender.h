// A PC's end of the keyboard cable for the keyboard's own tests: drives the three paths as the link
// does (the XT clock line cell by cell with the link's loop counts and 8088 book timings, AT bytes
// escaped from E0 up, class-3 bytes escaped from 80 up) and collects what the keyboard sends back.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "device/glyph_deck.h"
#include "pc/cable.h"

namespace glyph::device::testing {

struct XtTiming {
    int release_loops, hold_loops, cell_loops, cell_nops;
};
// The link's table, by speed class (0 and 4 share a row).
inline XtTiming xt_timing(int speed_class) {
    switch (speed_class) {
        case 1: return {0, 500, 0, 11};
        case 2: return {3, 65, 0, 22};
        case 3: return {5, 68, 5, 9};
        default: return {7, 70, 7, 6};
    }
}

class CableSender {
public:
    CableSender(GlyphDeck& deck, cable::Path path, double clock_mhz = 8.0, int speed_class = 3)
        : deck_(deck), path_(path), mhz_(clock_mhz), speed_class_(speed_class) {}

    Time now() const { return now_; }
    // Lets `ns` pass, taking every byte the keyboard sends meanwhile (the PC reads at once).
    void wait(Nanoseconds ns) {
        Time until = now_ + ns;
        for (;;) {
            deck_.advance(now_);
            auto next = deck_.next_output_time();
            if (!next || *next > until) break;
            now_ = std::max(now_, *next);
            received.push_back(deck_.take_output(now_));
        }
        now_ = until;
        deck_.advance(now_);
    }
    // The scan codes received so far, without the AT path's ACKs.
    std::vector<std::uint8_t> keys() const {
        std::vector<std::uint8_t> out;
        for (auto b : received)
            if (b != 0xFA) out.push_back(b);
        return out;
    }
    int acks() const {
        int n = 0;
        for (auto b : received) n += b == 0xFA;
        return n;
    }

    // One raw transmission on the byte paths (no escape).
    void raw(std::uint8_t byte) {
        // An AT frame (11 bits at ~12.5 kHz) or a class-3 handshake takes about a millisecond.
        wait(kMillisecond);
        deck_.receive_byte(now_, path_, byte);
        wait(kMillisecond);
    }

    void send(std::initializer_list<std::uint8_t> bytes) { send(std::vector<std::uint8_t>(bytes)); }
    void send(std::vector<std::uint8_t> const& bytes) {
        for (auto b : bytes) {
            switch (path_) {
                case cable::Path::At:
                    if (b >= 0xE0) {
                        raw(0xE0);
                        raw(b & 0x7F);
                    } else {
                        raw(b);
                    }
                    break;
                case cable::Path::Model30:
                    if (b & 0x80) {
                        raw(0xE0);
                        raw(b & 0x7F);
                    } else {
                        raw(b);
                    }
                    break;
                case cable::Path::Xt:
                    xt_byte(b);
                    wait(0);
                    break;
            }
        }
    }

    // One byte clocked out on the XT clock line exactly as the link's xt_send_byte does it.
    void xt_byte(std::uint8_t b) {
        XtTiming t = xt_timing(speed_class_);
        auto cycles = [this](double c) { now_ = now_ + static_cast<Nanoseconds>(c * 1000.0 / mhz_); };
        auto out = [&](bool released) {
            cycles(8);  // OUT DX,AL
            if (released != line_released_) {
                line_released_ = released;
                deck_.clock_line(now_, released ? cable::ClockLevel::Released : cable::ClockLevel::Low);
            }
        };
        auto loops = [&](int n) { cycles(17.0 * n); };
        cycles(2 + 8 + 8 + 8);  // CLI, IN 21, OUT 21, OUT 08
        out(true);
        loops(t.release_loops);
        out(false);
        loops(t.hold_loops);
        out(true);
        loops(t.release_loops);
        for (int cell = 0; cell < 9; ++cell) {
            bool released = cell > 0 && ((b >> (cell - 1)) & 1) != 0;
            out(released);
            loops(t.cell_loops);
            cycles(3.0 * t.cell_nops);
        }
        out(true);
        loops(t.release_loops);
        cycles(8 + 8 + 8 + 2);  // OUT 08, OUT 61 (0x48), OUT 21, STI
    }

    std::vector<std::uint8_t> received;

private:
    GlyphDeck& deck_;
    cable::Path path_;
    double mhz_;
    int speed_class_;
    Time now_{kSecond};
    bool line_released_ = true;
};

}  // namespace glyph::device::testing
