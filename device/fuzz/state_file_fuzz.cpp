// Fuzz target: the state file parser, and that whatever it accepts survives a round trip.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string error;
    auto memory = glyph::device::parse_state(std::string_view(reinterpret_cast<char const*>(data), size), error);
    if (memory) {
        auto again = glyph::device::parse_state(glyph::device::format_state(*memory), error);
        if (!again || !(*again == *memory)) std::abort();
    }
    return 0;
}
