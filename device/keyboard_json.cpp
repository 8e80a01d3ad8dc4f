#include "device/keyboard_json.h"

#include <set>

#include "device/display_text.h"
#include "device/key_table.h"
#include "device/typing_preview.h"
#include "pc/term/cp437.h"

namespace glyph::device {

namespace {

std::string utf8_of_cp437(std::string_view text) {
    std::string out;
    for (unsigned char c : text) out.append(term::cp437_to_utf8(c));
    return out;
}

char const* display_word(int type) { return type == 2 ? "wide" : type == 1 ? "narrow" : "none"; }

}  // namespace

nlohmann::ordered_json bitmap_json(Bytes const& bytes) {
    Pixels p = pixels_of_bitmap(bytes);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int y = 0; y < p.height; ++y) {
        std::string row;
        for (int x = 0; x < p.width; ++x) row += p.at(x, y) ? '1' : '0';
        rows.push_back(row);
    }
    nlohmann::ordered_json j;
    j["width"] = p.width;
    j["height"] = p.height;
    j["rows"] = rows;
    return j;
}

nlohmann::ordered_json keyboard_json(Memory const& memory, pc::Country country, std::optional<int> level,
                                     std::optional<int> key) {
    nlohmann::ordered_json doc;
    doc["format"] = "glyphdeck-keyboard";
    doc["format_version"] = 1;
    doc["model"] = std::string(1, memory.model);
    doc["board_type"] = board_type(memory.model);
    doc["version"] = utf8_of_cp437(memory.version);
    doc["layout_selected"] =
        memory.layout ? nlohmann::ordered_json(std::string(1, memory.layout)) : nlohmann::ordered_json();
    doc["command_mode"] = memory.command_mode;
    doc["displays_on"] = memory.displays_on;
    doc["level"] = memory.level;
    doc["character_planes"] = {{"codes_0_127", memory.registers[1][0]}, {"codes_128_255", memory.registers[1][1]}};
    doc["pc_layout"] = std::string(pc::country_word(country));

    // The levels looked at: 0..3, any level that stores a string or a pictogram, or the one asked for.
    std::set<int> levels = {0, 1, 2, 3};
    for (auto const& [slot, bytes] : memory.strings) levels.insert(slot.level);
    for (auto const& [slot, bytes] : memory.bitmaps)
        if (slot.level < 16) levels.insert(slot.level);
    if (level) levels = {*level};

    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (int k = 1; k < 128; ++k) {
        if (key && *key != k) continue;
        auto place = key_place(memory.model, static_cast<std::uint8_t>(k));
        nlohmann::ordered_json entry;
        entry["key"] = k;
        entry["legend"] = std::string(place.legend);
        entry["display"] = display_word(display_type(memory.model, static_cast<std::uint8_t>(k)));
        nlohmann::ordered_json per_level = nlohmann::ordered_json::array();
        for (int l : levels) {
            auto slot = Slot{static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(k)};
            auto s = memory.strings.find(slot);
            auto b = memory.bitmaps.find(slot);
            // A level of a key is listed when it stores a string or a pictogram there; a key asked for by
            // --key is listed on every level, with what it types there.
            if (s == memory.strings.end() && b == memory.bitmaps.end() && !key) continue;
            nlohmann::ordered_json lj;
            lj["level"] = l;
            if (s != memory.strings.end()) lj["key_bytes"] = s->second;
            else lj["key_bytes"] = nullptr;
            lj["types"] = utf8_of_cp437(typed_text(memory, country, l, k));
            if (b != memory.bitmaps.end()) lj["pictogram"] = bitmap_json(b->second);
            else lj["pictogram"] = nullptr;
            per_level.push_back(lj);
        }
        if (per_level.empty()) continue;
        entry["levels"] = per_level;
        keys.push_back(entry);
    }
    doc["keys"] = keys;

    // Every plane of bitmaps, by code: pictograms of levels by key number and character sets by code
    // live in the same planes. With a level or key asked for, only that plane (or those entries).
    nlohmann::ordered_json planes = nlohmann::ordered_json::array();
    for (int plane = 0; plane < 256; ++plane) {
        if (level && *level != plane) continue;
        nlohmann::ordered_json bitmaps = nlohmann::ordered_json::array();
        for (auto const& [slot, bytes] : memory.bitmaps) {
            if (slot.level != plane || (key && *key != slot.key)) continue;
            nlohmann::ordered_json c;
            c["code"] = slot.key;
            c.update(bitmap_json(bytes));
            bitmaps.push_back(c);
        }
        if (bitmaps.empty()) continue;
        planes.push_back({{"plane", plane}, {"bitmaps", bitmaps}});
    }
    doc["planes"] = planes;
    return doc;
}

}  // namespace glyph::device
