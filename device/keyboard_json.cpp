// The keyboard's memory as JSON: `deckemu show --json`.
//
// The document is written straight into one string, in the layout a two-space indented dump of a JSON
// library gives (every member and element on its own line, "[]" and "{}" for empty ones): a full
// keyboard is some 1.5 MB of text, and building a tree of it first cost more than everything else.
#include "device/keyboard_json.h"

#include <charconv>
#include <set>
#include <vector>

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

// A JSON text made member by member: objects and arrays are opened and closed, and each member or
// element starts its own line, indented two spaces a level.
class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // Hands the text written so far to `sink` each time it passes `chunk` bytes (and at the end).
    Writer(std::string& out, JsonSink const* sink, std::size_t chunk) : out_(out), sink_(sink), chunk_(chunk) {}
    void flush() {
        if (sink_ == nullptr || out_.empty()) return;
        (*sink_)(out_);
        out_.clear();
    }

    void open_object() { open('{'); }
    void close_object() { close('}'); }
    void open_array() { open('['); }
    void close_array() { close(']'); }

    // A member's name; its value follows.
    void key(std::string_view name) {
        next();
        string_value(name);
        out_ += ": ";
    }
    // An element of an array; its value follows.
    void element() { next(); }

    void string_value(std::string_view text) {
        out_ += '"';
        // Most texts need no escape at all: they go in whole.
        bool plain = true;
        for (unsigned char c : text) plain = plain && c >= 0x20 && c != '"' && c != '\\';
        if (plain) {
            out_.append(text);
            out_ += '"';
            return;
        }
        for (unsigned char c : text) {
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    if (c < 0x20) {
                        static constexpr char kHex[] = "0123456789abcdef";
                        out_ += "\\u00";
                        out_ += kHex[c >> 4];
                        out_ += kHex[c & 15];
                    } else {
                        out_ += static_cast<char>(c);
                    }
            }
        }
        out_ += '"';
    }
    void number(long long value) {
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        out_.append(buffer, end);
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    void null() { out_ += "null"; }

    template <typename Number>
    void member(std::string_view name, Number value) {
        key(name);
        number(static_cast<long long>(value));
    }
    void string_member(std::string_view name, std::string_view text) {
        key(name);
        string_value(text);
    }
    void bytes(std::span<const std::uint8_t> values) {
        open_array();
        for (auto b : values) {
            element();
            number(b);
        }
        close_array();
    }

private:
    void open(char c) {
        out_ += c;
        empty_.push_back(true);
    }
    void close(char c) {
        bool const empty = empty_.back();
        empty_.pop_back();
        if (!empty) new_line();
        out_ += c;
    }
    void next() {
        if (sink_ != nullptr && out_.size() >= chunk_) flush();
        if (!empty_.back()) out_ += ',';
        empty_.back() = false;
        new_line();
    }
    void new_line() {
        out_ += '\n';
        out_.append(2 * empty_.size(), ' ');
    }

    std::string& out_;
    JsonSink const* sink_ = nullptr;
    std::size_t chunk_ = 0;
    std::vector<bool> empty_;  // per open object or array: nothing in it yet
};

// A bitmap's width, height and rows, as members of the object being written.
void bitmap_members(Writer& w, Bytes const& bytes) {
    Pixels p = pixels_of_bitmap(bytes);
    w.member("width", p.width);
    w.member("height", p.height);
    w.key("rows");
    w.open_array();
    std::string row;
    for (int y = 0; y < p.height; ++y) {
        row.assign(static_cast<std::size_t>(p.width), '0');
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y)) row[static_cast<std::size_t>(x)] = '1';
        w.element();
        w.string_value(row);
    }
    w.close_array();
}

}  // namespace

nlohmann::ordered_json bitmap_json(Bytes const& bytes) {
    std::string text;
    Writer w(text);
    w.open_object();
    bitmap_members(w, bytes);
    w.close_object();
    return nlohmann::ordered_json::parse(text);
}

namespace {

void write_keyboard_json(Writer& w, Memory const& memory, pc::Country country, std::optional<int> level,
                         std::optional<int> key) {
    w.open_object();
    w.string_member("format", "glyphdeck-keyboard");
    w.member("format_version", 1);
    w.string_member("model", utf8_of_cp437(std::string(1, memory.model)));
    w.member("board_type", board_type(memory.model));
    w.string_member("version", utf8_of_cp437(memory.version));
    w.key("layout_selected");
    if (memory.layout) w.string_value(utf8_of_cp437(std::string(1, memory.layout)));
    else w.null();
    w.key("command_mode");
    w.boolean(memory.command_mode);
    w.key("displays_on");
    w.boolean(memory.displays_on);
    w.member("level", memory.level);
    w.key("character_planes");
    w.open_object();
    w.member("codes_0_127", memory.registers[1][0]);
    w.member("codes_128_255", memory.registers[1][1]);
    w.close_object();
    w.string_member("pc_layout", pc::country_word(country));

    // The levels looked at: 0..3, any level that stores a string or a pictogram, or the one asked for.
    std::set<int> levels = {0, 1, 2, 3};
    for (auto const& [slot, bytes] : memory.strings) levels.insert(slot.level);
    for (auto const& [slot, bytes] : memory.bitmaps)
        if (slot.level < 16) levels.insert(slot.level);
    if (level) levels = {*level};

    w.key("keys");
    w.open_array();
    for (int k = 1; k < 128; ++k) {
        if (key && *key != k) continue;
        bool opened = false;
        for (int l : levels) {
            auto slot = Slot{static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(k)};
            auto s = memory.strings.find(slot);
            auto b = memory.bitmaps.find(slot);
            // A level of a key is listed when it stores a string or a pictogram there; a key asked for by
            // --key is listed on every level, with what it types there.
            if (s == memory.strings.end() && b == memory.bitmaps.end() && !key) continue;
            if (!opened) {
                auto place = key_place(memory.model, static_cast<std::uint8_t>(k), country);
                w.element();
                w.open_object();
                w.member("key", k);
                w.string_member("legend", utf8_of_cp437(place.legend));
                w.string_member("display", display_word(display_type(memory.model, static_cast<std::uint8_t>(k))));
                w.key("levels");
                w.open_array();
                opened = true;
            }
            w.element();
            w.open_object();
            w.member("level", l);
            w.key("key_bytes");
            if (s != memory.strings.end()) w.bytes(s->second);
            else w.null();
            // What it types, as one text and keystroke by keystroke: a control character "^M" is one
            // keystroke, a typed caret and M are two.
            auto words = keystrokes_for(country, scan_codes_of(memory, l, k));
            w.string_member("types", utf8_of_cp437(keystroke_text(words)));
            w.key("keystrokes");
            w.open_array();
            std::string one;
            for (auto word : words) {
                one.clear();
                append_keystroke_text(one, word);
                w.element();
                w.string_value(utf8_of_cp437(one));
            }
            w.close_array();
            w.key("pictogram");
            if (b != memory.bitmaps.end()) {
                w.open_object();
                bitmap_members(w, b->second);
                w.close_object();
            } else {
                w.null();
            }
            w.close_object();
        }
        if (opened) {
            w.close_array();
            w.close_object();
        }
    }
    w.close_array();

    // Every plane of bitmaps, by code: pictograms of levels by key number and character sets by code
    // live in the same planes. With a level or key asked for, only that plane (or those entries). The
    // bitmaps are kept in (plane, code) order.
    w.key("planes");
    w.open_array();
    int open_plane = -1;
    for (auto const& [slot, bytes] : memory.bitmaps) {
        if ((level && *level != slot.level) || (key && *key != slot.key)) continue;
        if (slot.level != open_plane) {
            if (open_plane >= 0) {
                w.close_array();
                w.close_object();
            }
            w.element();
            w.open_object();
            w.member("plane", slot.level);
            w.key("bitmaps");
            w.open_array();
            open_plane = slot.level;
        }
        w.element();
        w.open_object();
        w.member("code", slot.key);
        bitmap_members(w, bytes);
        w.close_object();
    }
    if (open_plane >= 0) {
        w.close_array();
        w.close_object();
    }
    w.close_array();

    // Key programs (they belong to no level: listed without --level) and key assignments, as stored.
    w.key("key_programs");
    w.open_array();
    if (!level)
        for (auto const& [k, bytes] : memory.key_programs) {
            if (key && *key != k) continue;
            w.element();
            w.open_object();
            w.member("key", k);
            w.key("bytes");
            w.bytes(bytes);
            w.close_object();
        }
    w.close_array();
    w.key("assignments");
    w.open_array();
    for (auto const& [slot, value] : memory.assignments) {
        if ((level && *level != slot.level) || (key && *key != slot.key)) continue;
        w.element();
        w.open_object();
        w.member("key", slot.key);
        w.member("level", slot.level);
        w.key("bytes");
        w.bytes(value);
        w.close_object();
    }
    w.close_array();
    w.close_object();
}

}  // namespace

std::string keyboard_json_text(Memory const& memory, pc::Country country, std::optional<int> level,
                               std::optional<int> key) {
    std::string out;
    Writer w(out);
    write_keyboard_json(w, memory, country, level, key);
    return out;
}

void keyboard_json_to(JsonSink const& sink, Memory const& memory, pc::Country country, std::optional<int> level,
                      std::optional<int> key) {
    // Pieces of 64 KiB: what a pipe takes at once, so a reader works while the rest is made, and the
    // text of a full keyboard (some 2 MB) is never held whole.
    constexpr std::size_t kChunk = 64 * 1024;
    std::string out;
    out.reserve(kChunk + 4096);
    Writer w(out, &sink, kChunk);
    write_keyboard_json(w, memory, country, level, key);
    w.flush();
}

nlohmann::ordered_json keyboard_json(Memory const& memory, pc::Country country, std::optional<int> level,
                                     std::optional<int> key) {
    return nlohmann::ordered_json::parse(keyboard_json_text(memory, country, level, key));
}

}  // namespace glyph::device
