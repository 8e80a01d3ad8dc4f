// A new Glyph-Deck's memory.
#include "device/memory.h"

namespace glyph::device {

Memory new_keyboard(char model, std::string version) {
    Memory memory;
    memory.model = model;
    memory.version = version.empty() ? std::string(kDefaultVersion) : std::move(version);
    if (memory.version.size() > kVersionLength) memory.version.resize(kVersionLength);
    return memory;
}

}  // namespace glyph::device
