// Fuzzes the machine's settings: the input is split at NUL bytes into the five variables' values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/settings.h"

// Input "A", NUL, "B" sets the first two variables to A and B and leaves the other three unset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const char* const kNames[] = {"GLYPHDECK_MACHINE", "GLYPHDECK_INTERFACE", "GLYPHDECK_MHZ",
                                         "GLYPHDECK_PC_LAYOUT", "GLYPHDECK_DISPLAY"};
    // One value exists from the start, so empty input still gives the first variable, set but
    // empty.
    std::vector<std::string> values(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            // A fifth NUL ends the parse and the rest is dropped, which keeps every index into
            // kNames below 5.
            if (values.size() == 5) break;
            values.emplace_back();
        } else {
            values.back().push_back(static_cast<char>(data[i]));
        }
    }
    auto settings = glyph::pc::read_machine_settings([&values](const char* name) -> const char* {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (std::string(name) == kNames[i]) return values[i].c_str();
        return nullptr;
    });
    // Settings that were accepted must carry a nonzero clock; the trap reports a breach as a
    // crash.
    if (settings.ok() && settings.config.clock_khz == 0) __builtin_trap();
    return 0;
}
