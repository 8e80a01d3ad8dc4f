// deckemu: the emulated Glyph-Deck's tool for a user without the hardware.
//
// It works on the keyboard's state file (GLYPHDECK_DEVICE, or the XDG state directory): makes a new
// keyboard, shows what each key stores and what it types under the PC's layout, draws the keyboard as a
// PNG, says what pressing one key types, and prints what the keyboard received in the last program run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/firmware.h"
#include "device/glyph_deck.h"
#include "device/key_table.h"
#include "device/render_png.h"
#include "device/state_file.h"
#include "device/typing_preview.h"
#include "pc/keyb/keyboard_driver.h"
#include "pc/term/cp437.h"

namespace glyph::device {
namespace {

constexpr char const* kUsage =
    "Usage: deckemu [--state FILE] COMMAND [ARGS]\n"
    "The emulated Glyph-Deck keyboard: its memory lives in a state file that every program of the suite\n"
    "loads and saves.\n"
    "\n"
    "Commands:\n"
    "  new [--model L] [--version V] [--force]  make a new keyboard (replaces an existing one only with --force)\n"
    "  show [--level N]                          what each key stores and types; pictograms and planes\n"
    "  render --png FILE [--level N]             a picture of the keyboard with its displays, per level\n"
    "  type LEVEL KEY [-v]                       what pressing KEY on LEVEL types (-v: and its scan codes)\n"
    "  log                                       what the keyboard received in the last program run\n"
    "\n"
    "Options:\n"
    "  --state FILE   the state file (default: $GLYPHDECK_DEVICE, else $XDG_STATE_HOME/glyphdeck/keyboard.state,\n"
    "                 else ~/.local/state/glyphdeck/keyboard.state)\n"
    "  -h, --help     this text\n"
    "  --version      the program's version\n"
    "\n"
    "Settings: GLYPHDECK_MODEL and GLYPHDECK_VERSION for a new keyboard (default model a, version em13),\n"
    "GLYPHDECK_PC_LAYOUT for what keys type (us uk fr gr it sp sf sg; default us), NO_COLOR.\n"
    "Exit status: 0 done, 1 the state file could not be used, 2 a usage error.\n";

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

struct Output {
    bool utf8 = false;
    bool colour = false;
    std::string cp437(std::string_view text) const {
        std::string out;
        for (unsigned char c : text) {
            if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
            else if (utf8) out += term::cp437_to_utf8(c);
            else out += term::cp437_to_ascii(c);
        }
        return out;
    }
    std::string heading(std::string const& text) const { return colour ? "\x1b[1m" + text + "\x1b[0m" : text; }
    char const* on() const { return utf8 ? "\u2588" : "#"; }
    char const* off() const { return utf8 ? "\u00B7" : "."; }
};

Output output_style() {
    Output out;
    auto locale = process_env("LC_ALL");
    if (!locale) locale = process_env("LC_CTYPE");
    if (!locale) locale = process_env("LANG");
    if (locale) {
        std::string l = *locale;
        for (auto& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.utf8 = l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
    }
    auto term = process_env("TERM");
    out.colour = isatty(STDOUT_FILENO) && !process_env("NO_COLOR") && !(term && *term == "dumb");
    return out;
}

int usage_error(std::string const& message) {
    std::cerr << "deckemu: " << message << "\nTry 'deckemu --help'.\n";
    return kUsageError;
}

int failure(std::string const& message) {
    std::cerr << "deckemu: " << message << "\n";
    return kFailure;
}

std::optional<int> parse_number(std::string const& text, int max) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > max) return std::nullopt;
    return v;
}

std::optional<pc::Country> pc_layout(std::string& error) {
    auto word = process_env("GLYPHDECK_PC_LAYOUT");
    if (!word) return pc::Country::Us;
    auto country = pc::country_from_word(*word);
    if (!country) error = "GLYPHDECK_PC_LAYOUT: '" + *word + "' is not a layout; use us uk fr gr it sp sf sg";
    return country;
}

// Loads the keyboard, or says why not. A missing file is a new keyboard that has not been saved.
std::optional<Memory> load(std::filesystem::path const& path, bool& missing) {
    LoadResult r = load_state(path);
    missing = r.status == LoadStatus::Missing;
    if (r.status == LoadStatus::Damaged) {
        failure("the keyboard's state file is damaged: " + r.error);
        return std::nullopt;
    }
    if (missing) {
        std::string error;
        auto fresh = new_keyboard_from_settings(process_env, error);
        if (!fresh) failure(error);
        return fresh;
    }
    return r.memory;
}

std::vector<std::uint8_t> scan_codes_of(GlyphDeck& deck, int level, int key);

// The scan codes the keyboard sends when `key` is pressed on `level`.
std::vector<std::uint8_t> scan_codes_of(Memory const& memory, int level, int key) {
    GlyphDeck deck(memory);
    return scan_codes_of(deck, level, key);
}

// The same on a keyboard built once: the caller's, for many keys in a row.
std::vector<std::uint8_t> scan_codes_of(GlyphDeck& deck, int level, int key) {
    auto l = static_cast<std::uint8_t>(level), k = static_cast<std::uint8_t>(key);
    if (!deck.press_programmed_key(Time{0}, l, k)) deck.press_physical_key(Time{0}, k);
    std::vector<std::uint8_t> scans;
    while (auto t = deck.next_output_time()) scans.push_back(deck.take_output(*t));
    return scans;
}

// Bitmaps drawn side by side, as many as fit in 80 columns.
void draw_bitmaps(std::ostream& out, Output const& style, std::vector<std::pair<std::string, Bytes const*>> const& items) {
    std::size_t i = 0;
    while (i < items.size()) {
        bool wide = items[i].second->size() == 20;
        std::size_t per_row = wide ? 3 : 7;
        std::size_t end = i;
        while (end < items.size() && end - i < per_row && (items[end].second->size() == 20) == wide) ++end;
        int width = wide ? 20 : 8, height = wide ? 8 : 12, cell = width + 3;
        std::string labels;
        for (std::size_t j = i; j < end; ++j) {
            std::string label = items[j].first.substr(0, static_cast<std::size_t>(cell - 1));
            labels += label + std::string(static_cast<std::size_t>(cell) - label.size(), ' ');
        }
        out << "  " << labels << "\n";
        // Each row is put together first and written whole: the stream's cost is per write, not per dot.
        std::string const on = style.on(), off = style.off();
        std::string text;
        for (int row = 0; row < height; ++row) {
            text = "  ";
            for (std::size_t j = i; j < end; ++j) {
                Bytes const& b = *items[j].second;
                for (int col = 0; col < width; ++col) {
                    bool lit = wide ? ((b[static_cast<std::size_t>(col)] >> row) & 1) : ((b[static_cast<std::size_t>(row)] >> (7 - col)) & 1);
                    text += lit ? on : off;
                }
                text += "   ";
            }
            text += '\n';
            out << text;
        }
        i = end;
    }
}

int command_show(Memory const& memory, std::optional<int> only_level) {
    Output style = output_style();
    std::string error;
    auto country = pc_layout(error);
    if (!country) return usage_error(error);
    std::ostream& out = std::cout;
    out << style.heading("Glyph-Deck model " + std::string(1, memory.model)) << " (board type "
        << board_type(memory.model) << "), version \"" << style.cp437(memory.version) << "\"\n";
    out << "layout selected: " << (memory.layout ? std::string(1, memory.layout) : std::string("none"))
        << ", command mode " << (memory.command_mode ? "on" : "off") << ", displays "
        << (memory.displays_on ? "on" : "off") << ", level " << int(memory.level) << "\n";
    out << "character planes: codes 0..127 from plane " << int(memory.registers[1][0]) << ", codes 128..255 from plane "
        << int(memory.registers[1][1]) << "\n";
    out << "what keys type is shown for the PC layout " << pc::country_word(*country) << "\n";

    // One pass over each store, in its (level, key) order. Each string is typed on a keyboard that holds
    // only it, beside the rest of the settings: what it types does not depend on the other strings or
    // the bitmaps, and no copy of the whole memory is made per string.
    Memory lean = memory;
    lean.strings.clear();
    lean.bitmaps.clear();
    int shown_level = -1;
    for (auto const& [slot, bytes] : memory.strings) {
        if (only_level && *only_level != slot.level) continue;
        if (slot.level != shown_level) {
            out << "\n" << style.heading("Strings of level " + std::to_string(slot.level)) << "\n";
            shown_level = slot.level;
        }
        char line[64];
        std::snprintf(line, sizeof line, "  key %3d %-5s ", slot.key,
                      std::string(key_place(memory.model, slot.key).legend).c_str());
        lean.strings = {{slot, bytes}};
        GlyphDeck deck(lean);
        auto typed = keystroke_text(keystrokes_for(*country, scan_codes_of(deck, slot.level, slot.key)));
        out << line << hex_bytes(bytes) << "\n      types \"" << style.cp437(typed) << "\"\n";
    }
    std::vector<std::pair<std::string, Bytes const*>> items;
    auto flush_plane = [&](int plane) {
        if (items.empty()) return;
        out << "\n" << style.heading("Bitmaps of plane " + std::to_string(plane)) << " (pictograms of level "
            << plane << " by key, or characters by code)\n";
        draw_bitmaps(out, style, items);
        items.clear();
    };
    int plane = -1;
    for (auto const& [slot, bytes] : memory.bitmaps) {
        if (only_level && *only_level != slot.level) continue;
        if (slot.level != plane) {
            flush_plane(plane);
            plane = slot.level;
        }
        std::string label = std::to_string(slot.key);
        if (slot.key < 128) label += " " + std::string(key_place(memory.model, slot.key).legend);
        items.emplace_back(label, &bytes);
    }
    flush_plane(plane);
    if (!only_level) {
        if (!memory.key_programs.empty()) out << "\n" << style.heading("Key programs") << "\n";
        for (auto const& [key, bytes] : memory.key_programs) out << "  key " << int(key) << ": " << hex_bytes(bytes) << "\n";
        if (!memory.assignments.empty()) out << "\n" << style.heading("Key assignments") << "\n";
        for (auto const& [slot, value] : memory.assignments)
            out << "  key " << int(slot.key) << " level " << int(slot.level) << ": " << hex_bytes(value) << "\n";
    }
    return 0;
}

int command_type(Memory const& memory, int level, int key, bool verbose) {
    std::string error;
    auto country = pc_layout(error);
    if (!country) return usage_error(error);
    Output style = output_style();
    auto scans = scan_codes_of(memory, level, key);
    std::cout << style.cp437(keystroke_text(keystrokes_for(*country, scans))) << "\n";
    if (verbose) std::cout << "scan codes: " << hex_bytes(scans) << "\n";
    return 0;
}

int run(std::vector<std::string> args) {
    std::optional<std::filesystem::path> state;
    std::vector<std::string> rest;
    // Options before the command are deckemu's own; after it, the command's.
    std::size_t i = 0;
    for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (args[i] == "--version") {
            std::cout << "deckemu 0.1.0\n";
            return 0;
        }
        if (args[i] == "--state" && i + 1 < args.size()) {
            state = args[++i];
        } else {
            return usage_error("unknown option '" + args[i] + "'");
        }
    }
    rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (rest.empty()) return usage_error("no command given");
    if (!state) state = default_state_path(process_env);
    if (!state) return failure("no state file: set GLYPHDECK_DEVICE or HOME");
    std::string command = rest[0];
    rest.erase(rest.begin());

    if (command == "new") {
        std::optional<std::string> model = process_env("GLYPHDECK_MODEL");
        std::string version = process_env("GLYPHDECK_VERSION").value_or("");
        bool force = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == "--force") force = true;
            else if (rest[i] == "--model" && i + 1 < rest.size()) model = rest[++i];
            else if (rest[i] == "--version" && i + 1 < rest.size()) version = rest[++i];
            else return usage_error("new: unexpected '" + rest[i] + "'");
        }
        char letter = model ? (model->size() == 1 ? (*model)[0] : '?') : kDefaultModel;
        if (!valid_model(letter))
            return usage_error("model '" + model.value_or("") + "' is not a model letter (a..p, v, 0..9, #)");
        if (version.size() > kVersionLength) return usage_error("a version has at most 8 characters");
        if (std::filesystem::exists(*state) && !force)
            return failure(state->string() + " exists: a keyboard is there already (use --force to replace it)");
        std::string error;
        if (!save_state(*state, new_keyboard(letter, version), error)) return failure(error);
        std::cout << "new keyboard, model " << letter << ", in " << state->string() << "\n";
        return 0;
    }
    if (command == "log") {
        if (!rest.empty()) return usage_error("log takes no arguments");
        std::ifstream in(log_path(*state), std::ios::binary);
        if (!in) return failure("no log at " + log_path(*state).string() + " (no program has talked to the keyboard yet)");
        std::cout << in.rdbuf();
        return 0;
    }

    std::optional<int> level;
    std::optional<std::string> png;
    bool verbose = false;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == "--level" && i + 1 < rest.size()) {
            level = parse_number(rest[++i], 255);
            if (!level) return usage_error("--level needs a number 0..255");
        } else if (rest[i] == "--png" && i + 1 < rest.size()) {
            png = rest[++i];
        } else if (rest[i] == "-v" || rest[i] == "--verbose") {
            verbose = true;
        } else if (!rest[i].empty() && rest[i][0] == '-') {
            return usage_error(command + ": unknown option '" + rest[i] + "'");
        } else {
            positional.push_back(rest[i]);
        }
    }
    bool missing = false;
    if (command == "show") {
        if (!positional.empty()) return usage_error("show takes no arguments besides --level");
        auto memory = load(*state, missing);
        if (!memory) return kFailure;
        if (missing) std::cerr << "deckemu: no keyboard at " << state->string() << " yet; showing a new one\n";
        return command_show(*memory, level);
    }
    if (command == "type") {
        if (positional.size() != 2) return usage_error("type needs LEVEL and KEY");
        auto l = parse_number(positional[0], 255);
        auto k = parse_number(positional[1], 127);
        if (!l || !k || *k == 0) return usage_error("type needs a LEVEL 0..255 and a KEY 1..127");
        auto memory = load(*state, missing);
        if (!memory) return kFailure;
        return command_type(*memory, *l, *k, verbose);
    }
    if (command == "render") {
        if (!png || !positional.empty()) return usage_error("render needs --png FILE");
        auto memory = load(*state, missing);
        if (!memory) return kFailure;
        std::vector<int> levels;
        if (level) levels.push_back(*level);
        else {
            levels = {0, 1, 2, 3};
            for (auto const& [slot, bytes] : memory->bitmaps)
                if (slot.level > levels.back() && slot.level < 16) levels.push_back(slot.level);
        }
        std::string error;
        if (!write_file_atomically(*png, render_keyboard_png(*memory, levels), error)) return failure(error);
        return 0;
    }
    return usage_error("unknown command '" + command + "'");
}

}  // namespace
}  // namespace glyph::device

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        return glyph::device::run(std::move(args));
    } catch (std::exception const& e) {
        std::cerr << "deckemu: " << e.what() << "\n";
        return 1;
    }
}
