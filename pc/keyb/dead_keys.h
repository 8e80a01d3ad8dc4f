// The dead keys: what an accent key types alone, and what it makes of the letter that follows.
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyb/layout.h"

namespace glyph::pc::keyb {

// The character an accent stands for when typed alone (followed by the space bar, or by a key it does
// not combine with).
std::uint8_t accent_of(DeadKey dead_key);

// The CP437 character of `letter` carrying the accent, where code page 437 has one.
std::optional<std::uint8_t> compose(DeadKey dead_key, std::uint8_t letter);

}  // namespace glyph::pc::keyb
