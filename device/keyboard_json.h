// The keyboard's memory as JSON, for scripts: `deckemu show --json`. The document's shape is described
// by device/keyboard.schema.json (JSON Schema, draft 2020-12); device/README.md explains the fields.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <string>

#include <nlohmann/json.hpp>

#include "device/memory.h"
#include "pc/keyb/keyboard_driver.h"

namespace glyph::device {

// The whole memory, or only one level (strings and pictograms of that level) and/or one key. What keys
// type is given for the PC layout `country`. Texts are code page 437 turned into UTF-8.
nlohmann::ordered_json keyboard_json(Memory const& memory, pc::Country country, std::optional<int> level,
                                     std::optional<int> key);

// The same document as its text, indented two spaces a level (what deckemu prints), made without the
// tree: the fast way for a full keyboard.
std::string keyboard_json_text(Memory const& memory, pc::Country country, std::optional<int> level,
                               std::optional<int> key);

// The same text handed to `sink` piece by piece as it is made (deckemu writes each to standard output).
using JsonSink = std::function<void(std::string_view)>;
void keyboard_json_to(JsonSink const& sink, Memory const& memory, pc::Country country, std::optional<int> level,
                      std::optional<int> key);

// A bitmap as rows of '0' and '1' from the top, '1' a dark pixel.
nlohmann::ordered_json bitmap_json(Bytes const& bytes);

}  // namespace glyph::device
