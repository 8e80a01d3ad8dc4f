// A full keyboard's worth of traffic through each path: a string for every key on every level and a
// pictogram for every key with a display, each followed by an acknowledgement request, as the loaders
// send them. Reports the host time against the simulated time, and the bytes per second of each.
#include <chrono>
#include <cstdio>
#include <vector>

#include "device/glyph_deck.h"
#include "device/key_table.h"
#include "device/tests/cable_sender.h"

int main() {
    using namespace glyph;
    using namespace glyph::device;
    std::vector<std::uint8_t> traffic = {0x1B, 0x43, 0x01};
    for (int level = 0; level < 4; ++level) {
        for (int key = 1; key < 128; ++key) {
            std::vector<std::uint8_t> s = {0x1B, 0x53, static_cast<std::uint8_t>(level),
                                           static_cast<std::uint8_t>(key), 12};
            for (int i = 0; i < 12; ++i) s.push_back(static_cast<std::uint8_t>(0x10 + i));
            traffic.insert(traffic.end(), s.begin(), s.end());
            traffic.insert(traffic.end(), {0x1B, 0x43, 0x44, 0x12});
            int type = display_type('a', static_cast<std::uint8_t>(key));
            if (type == 0) continue;
            std::vector<std::uint8_t> p = {0x1B, 0x49, static_cast<std::uint8_t>(key),
                                           static_cast<std::uint8_t>(level)};
            for (int i = 0; i < (type == 2 ? 20 : 12); ++i) p.push_back(static_cast<std::uint8_t>(0x81 + i));
            traffic.insert(traffic.end(), p.begin(), p.end());
            traffic.insert(traffic.end(), {0x1B, 0x43, 0x44, 0x12});
        }
    }
    traffic.insert(traffic.end(), {0x1B, 0x43, 0x02});
    std::printf("%zu bytes of traffic\n", traffic.size());
    std::printf("%-22s %12s %14s %14s\n", "path", "host ms", "simulated s", "bytes/s (sim)");
    struct Case {
        char const* name;
        cable::Path path;
        double mhz;
        int speed_class;
    };
    for (Case c : {Case{"xt, class 1, 4.77 MHz", cable::Path::Xt, 4.77, 1},
                   Case{"xt, class 4, 10 MHz", cable::Path::Xt, 10, 4}, Case{"at", cable::Path::At, 8, 0},
                   Case{"class 3", cable::Path::Model30, 8, 0}}) {
        GlyphDeck deck(new_keyboard('a', ""));
        testing::CableSender pc(deck, c.path, c.mhz, c.speed_class);
        auto start = std::chrono::steady_clock::now();
        Time sim_start = pc.now();
        pc.send(traffic);
        pc.wait(kSecond);
        double host_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        double sim_s = static_cast<double>(pc.now() - sim_start) / kSecond;
        std::printf("%-22s %12.1f %14.3f %14.0f   (%zu strings, %zu bitmaps stored)\n", c.name, host_ms, sim_s,
                    static_cast<double>(traffic.size()) / sim_s, deck.memory().strings.size(),
                    deck.memory().bitmaps.size());
    }
    return 0;
}
