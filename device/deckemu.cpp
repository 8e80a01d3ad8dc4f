// deckemu: the emulated Glyph-Deck's tool for a user without the hardware.
//
// It works on the keyboard's state file (GLYPHDECK_DEVICE, or the XDG state directory): makes a new
// keyboard, shows what each key stores and what it types under the PC's layout (as text or JSON), draws
// the keyboard as a PNG, says what pressing one key types, prints what the keyboard received in the last
// program run, follows the keyboard live in the terminal, and backs the whole memory up and restores it.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "device/backup.h"
#include "device/firmware.h"
#include "device/glyph_deck.h"
#include "device/key_table.h"
#include "device/keyboard_json.h"
#include "device/render.h"
#include "device/serve.h"
#include "device/state_file.h"
#include "device/state_lock.h"
#include "device/typing_preview.h"
#include "device/watch.h"
#include "pc/file_write.h"
#include "pc/keyb/keyboard_driver.h"
#include "pc/term/cp437.h"

namespace glyph::device {
namespace {

constexpr char const* kUsage =
    "Usage: deckemu [--state=FILE] COMMAND [OPTIONS] [ARGS]\n"
    "The emulated Glyph-Deck keyboard: its memory lives in a state file that every program of the suite\n"
    "loads and saves.\n"
    "\n"
    "Commands:\n"
    "  new [--model=L] [--version=V] [--force]  make a new keyboard (replaces an existing one only with --force)\n"
    "  show [--level=N] [--key=K] [--json]      what each key stores and types; pictograms and planes\n"
    "  render [--png=FILE] [--svg=FILE] [--level=N]\n"
    "                                           a picture of the keyboard with its displays, per level\n"
    "  type LEVEL KEY [-v]                      what pressing KEY on LEVEL types (-v: and its scan codes)\n"
    "  log                                      what the keyboard received in the last program run\n"
    "  watch [--level=N] [--key=K]              a live view of the keyboard in the terminal (q quits)\n"
    "  backup FILE                              a copy of the whole keyboard memory\n"
    "  restore FILE [--force]                   the keyboard from a backup (the replaced one is kept); a backup\n"
    "                                           of another model is asked about, or needs --force\n"
    "  serve SOCKET                             the keyboard behind a Unix stream socket, in real time, for\n"
    "                                           programs run with GLYPHDECK_CABLE=SOCKET (until Ctrl-C)\n"
    "A FILE of '-' is standard output (render, backup) or standard input (restore).\n"
    "watch's keys: arrows pick a key, 0-9 [ ] the level shown, f follows the keyboard's level, q quits.\n"
    "\n"
    "Options:\n"
    "  --state=FILE   the state file (default: $GLYPHDECK_DEVICE, else $XDG_STATE_HOME/glyphdeck/keyboard.state,\n"
    "                 else ~/.local/state/glyphdeck/keyboard.state)\n"
    "  -h, --help     this text (also after a command)\n"
    "  -V, --version  the program's version\n"
    "Options take their value as --opt=VALUE or --opt VALUE; -- ends the options.\n"
    "\n"
    "Settings: GLYPHDECK_MODEL and GLYPHDECK_VERSION for a new keyboard (default model a, version em13),\n"
    "GLYPHDECK_PC_LAYOUT for the keys' names (the editor's for that layout) and what they type\n"
    "(us uk fr gr it sp sf sg, either case; default us), NO_COLOR.\n"
    "Exit status: 0 done, 1 the state file could not be used, 2 a usage error.\n";

constexpr int kUsageError = 2;
constexpr int kFailure = 1;
// Another program holds the keyboard (as every program of the suite answers then).
constexpr int kBusy = 2;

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

std::optional<pc::Country> pc_layout(std::string& error) { return pc_layout_from_settings(process_env, error); }

// Loads the keyboard, or says why not. A missing file is a new keyboard that has not been saved.
std::optional<Memory> load(std::filesystem::path const& path, bool& missing) {
    LoadResult r = load_state(path);
    missing = r.status == LoadStatus::Missing;
    if (r.status == LoadStatus::Unreadable) {
        failure("the keyboard's state file cannot be read: " + r.error);
        return std::nullopt;
    }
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

// Bitmaps drawn side by side, as many as fit in 80 columns.
void draw_bitmaps(std::ostream& out, Output const& style,
                  std::vector<std::pair<std::string, Bytes const*>> const& items) {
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
                    bool lit = wide ? ((b[static_cast<std::size_t>(col)] >> row) & 1)
                                    : ((b[static_cast<std::size_t>(row)] >> (7 - col)) & 1);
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

int command_show(Memory const& memory, std::optional<int> only_level, std::optional<int> only_key) {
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
    out << "character planes: codes 0..127 from plane " << int(memory.registers[1][0])
        << ", codes 128..255 from plane " << int(memory.registers[1][1]) << "\n";
    out << "what keys type is shown for the PC layout " << pc::country_word(*country) << "\n";

    // One pass over each store, in its (level, key) order.
    int shown_level = -1;
    for (auto const& [slot, bytes] : memory.strings) {
        if ((only_level && *only_level != slot.level) || (only_key && *only_key != slot.key)) continue;
        if (slot.level != shown_level) {
            out << "\n" << style.heading("Strings of level " + std::to_string(slot.level)) << "\n";
            shown_level = slot.level;
        }
        // The name is padded by its characters (code page 437), not by the bytes they take in UTF-8.
        auto legend = key_place(memory.model, slot.key, *country).legend;
        char line[64];
        std::snprintf(line, sizeof line, "  key %3d %s%*s ", slot.key, style.cp437(legend).c_str(),
                      static_cast<int>(5 - std::min<std::size_t>(5, legend.size())), "");
        auto typed = typed_text(memory, *country, slot.level, slot.key);
        out << line << hex_bytes(bytes) << "\n      types \"" << style.cp437(typed) << "\"\n";
    }
    std::vector<std::pair<std::string, Bytes const*>> items;
    auto flush_plane = [&](int plane) {
        if (items.empty()) return;
        std::string copy = display_copy_words(plane);
        std::string what = copy.empty() ? "pictograms of level " + std::to_string(plane) : copy;
        out << "\n"
            << style.heading("Bitmaps of plane " + std::to_string(plane)) << " (" << what
            << " by key, or characters by code)\n";
        draw_bitmaps(out, style, items);
        items.clear();
    };
    int plane = -1;
    for (auto const& [slot, bytes] : memory.bitmaps) {
        if ((only_level && *only_level != slot.level) || (only_key && *only_key != slot.key)) continue;
        if (slot.level != plane) {
            flush_plane(plane);
            plane = slot.level;
        }
        std::string label = std::to_string(slot.key);
        if (slot.key < 128) label += " " + style.cp437(key_place(memory.model, slot.key, *country).legend);
        items.emplace_back(label, &bytes);
    }
    flush_plane(plane);
    if (!only_level && !only_key) {
        if (!memory.key_programs.empty()) out << "\n" << style.heading("Key programs") << "\n";
        for (auto const& [key, bytes] : memory.key_programs)
            out << "  key " << int(key) << ": " << hex_bytes(bytes) << "\n";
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

// One command's command line, parsed with getopt_long: options anywhere (--opt=VALUE or --opt VALUE),
// "--" ends them, what is left are the positional arguments.
struct Parsed {
    std::map<std::string, std::string> values;  // by long name; flags get ""
    std::vector<std::string> positional;
    bool help = false;
};

struct OptionDef {
    char const* name;
    bool takes_value;
    int short_name;  // 0: none
    char const* value_name;
};

// Parses args (the command's own, after its name) with `defs`. `command` names it in messages. An error
// gives nothing and sets `error`.
std::optional<Parsed> parse_options(std::string const& command, std::vector<std::string> const& args,
                                    std::vector<OptionDef> defs, bool stop_at_first_word, std::string& error) {
    defs.push_back({"help", false, 'h', nullptr});
    std::vector<option> longs;
    std::string shorts = stop_at_first_word ? "+:" : ":";
    for (std::size_t i = 0; i < defs.size(); ++i) {
        int val = defs[i].short_name ? defs[i].short_name : 0x100 + static_cast<int>(i);
        longs.push_back(option{defs[i].name, defs[i].takes_value ? required_argument : no_argument, nullptr, val});
        if (defs[i].short_name) {
            shorts += static_cast<char>(defs[i].short_name);
            if (defs[i].takes_value) shorts += ':';
        }
    }
    longs.push_back(option{nullptr, 0, nullptr, 0});
    auto definition_of = [&](int val) -> OptionDef const* {
        for (std::size_t i = 0; i < defs.size(); ++i)
            if ((defs[i].short_name ? defs[i].short_name : 0x100 + static_cast<int>(i)) == val) return &defs[i];
        return nullptr;
    };
    std::vector<std::string> words;
    words.push_back("deckemu " + command);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());

    Parsed parsed;
    std::string prefix = command.empty() ? "" : command + ": ";
    optind = 0;  // glibc: start afresh
    opterr = 0;
    for (;;) {
        int c = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
        if (c == -1) break;
        // The word getopt_long stopped at: the one before optind (it has moved past it).
        std::string word = optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : "";
        if (c == '?') {
            if (optopt && optopt < 0x100 && word.rfind("--", 0) != 0)
                error = prefix + "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
            else error = prefix + "unknown option '" + word.substr(0, word.find('=')) + "'";
            return std::nullopt;
        }
        if (c == ':') {
            OptionDef const* def = definition_of(optopt);
            std::string name = def ? std::string("--") + def->name : word;
            error = prefix + "option '" + name + "' needs a value (" +
                    (def && def->value_name ? def->value_name : "VALUE") + ")";
            return std::nullopt;
        }
        OptionDef const* def = definition_of(c);
        if (!def) continue;
        if (std::string(def->name) == "help") parsed.help = true;
        else parsed.values[def->name] = def->takes_value ? std::string(optarg) : std::string();
    }
    // getopt_long has moved the options before the other words: read them from argv.
    for (int i = optind; i < argc; ++i) parsed.positional.push_back(argv[static_cast<std::size_t>(i)]);
    return parsed;
}

// A number option's value: nothing when absent; `bad` when it is not a number in range.
struct NumberOption {
    std::optional<int> value;
    bool bad = false;
};
NumberOption number_option(Parsed const& p, char const* name, int min, int max) {
    NumberOption n;
    auto it = p.values.find(name);
    if (it == p.values.end()) return n;
    n.value = parse_number(it->second, max);
    if (!n.value || *n.value < min) {
        n.value.reset();
        n.bad = true;
    }
    return n;
}

// Writes `bytes` to `path`, or to standard output for "-"; a symlink is followed, a device written in
// place (pc/file_write.h). Binary bytes are not written to a terminal.
bool write_output(std::string const& path, std::string const& bytes, std::string& error, bool binary = false) {
    if (path == "-" && binary && isatty(STDOUT_FILENO)) {
        error = "standard output is a terminal: name a file, or send it into a pipe or a file";
        return false;
    }
    return pc::write_file(path, bytes, {.dash_is_stdout = true}, error);
}

// The keyboard's lock, for the commands that replace its memory: nothing (and the exit code in
// `refused`, the message said) when a program holds it or it cannot be taken.
auto lock_keyboard(std::filesystem::path const& state, int& refused) {
    std::string error;
    StateLock::Outcome outcome{};
    auto lock = StateLock::take(state, "deckemu", outcome, error);
    if (!lock) {
        std::cerr << "deckemu: " << error << "\n";
        refused = outcome == StateLock::Outcome::Busy ? kBusy : kFailure;
    }
    return lock;
}

int run(std::vector<std::string> args) {
    std::string error;
    auto global =
        parse_options("", args, {{"state", true, 0, "FILE"}, {"version", false, 'V', nullptr}}, true, error);
    if (!global) return usage_error(error);
    if (global->help) {
        std::cout << kUsage;
        return 0;
    }
    if (global->values.count("version")) {
        std::cout << "deckemu " GLYPHDECK_VERSION_TEXT "\n";
        return 0;
    }
    std::vector<std::string> rest = global->positional;
    if (rest.empty()) return usage_error("no command given");
    std::optional<std::filesystem::path> state;
    if (global->values.count("state")) {
        if (global->values["state"].empty()) return usage_error("--state needs a file name");
        state = global->values["state"];
    }
    if (!state) state = default_state_path(process_env);
    if (!state) return failure("no state file: set GLYPHDECK_DEVICE or HOME");
    std::string command = rest[0];
    rest.erase(rest.begin());

    std::vector<OptionDef> defs;
    std::size_t positional_count = 0;
    if (command == "new") defs = {{"model", true, 0, "L"}, {"version", true, 0, "V"}, {"force", false, 0, nullptr}};
    else if (command == "show") defs = {{"level", true, 0, "N"}, {"key", true, 0, "K"}, {"json", false, 0, nullptr}};
    else if (command == "render")
        defs = {{"png", true, 0, "FILE"}, {"svg", true, 0, "FILE"}, {"level", true, 0, "N"}};
    else if (command == "type") defs = {{"verbose", false, 'v', nullptr}}, positional_count = 2;
    else if (command == "watch") defs = {{"level", true, 0, "N"}, {"key", true, 0, "K"}};
    else if (command == "backup" || command == "serve") positional_count = 1;
    else if (command == "restore") defs = {{"force", false, 0, nullptr}}, positional_count = 1;
    else if (command != "log") return usage_error("unknown command '" + command + "'");
    auto p = parse_options(command, rest, defs, false, error);
    if (!p) return usage_error(error);
    if (p->help) {
        std::cout << kUsage;
        return 0;
    }
    if (p->positional.size() != positional_count) {
        if (command == "type") return usage_error("type needs LEVEL and KEY");
        if (command == "serve") return usage_error("serve needs one SOCKET");
        if (positional_count == 1) return usage_error(command + " needs one FILE");
        return usage_error(command + ": unexpected '" + p->positional[0] + "'");
    }
    auto level = number_option(*p, "level", 0, 255);
    if (level.bad) return usage_error(command + ": --level needs a number 0..255");
    auto key = number_option(*p, "key", 1, 127);
    if (key.bad) return usage_error(command + ": --key needs a key number 1..127");

    if (command == "new") {
        std::optional<std::string> model = process_env("GLYPHDECK_MODEL");
        std::string version = process_env("GLYPHDECK_VERSION").value_or("");
        bool force = p->values.count("force") != 0;
        if (p->values.count("model")) model = p->values["model"];
        if (p->values.count("version")) version = p->values["version"];
        char letter = model ? (model->size() == 1 ? (*model)[0] : '?') : kDefaultModel;
        if (!valid_model(letter))
            return usage_error("model '" + model.value_or("") + "' is not a model letter (a..p, v, 0..9, #)");
        if (version.size() > kVersionLength) return usage_error("a version has at most 8 characters");
        // A keyboard a program holds is not replaced under it.
        int refused = 0;
        auto lock = lock_keyboard(*state, refused);
        if (!lock) return refused;
        std::error_code ec;
        bool const there = std::filesystem::exists(*state, ec);
        if (ec) return failure(state->string() + ": " + reason_of(ec));
        if (there && !force)
            return failure(state->string() + " exists: a keyboard is there already (use --force to replace it)");
        if (!save_state(*state, new_keyboard(letter, version), error)) return failure(error);
        std::cout << "new keyboard, model " << letter << ", in " << state->string() << "\n";
        return 0;
    }
    if (command == "log") {
        std::ifstream in(log_path(*state), std::ios::binary);
        if (!in)
            return failure("no log at " + log_path(*state).string() + " (no program has talked to the keyboard yet)");
        // Whole lines only: a program that runs appends to the log, and its last line may be half there.
        std::vector<char> chunk(1 << 16);
        std::string held;
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            held.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
            auto const end = held.rfind('\n');
            if (end == std::string::npos) continue;
            std::cout.write(held.data(), static_cast<std::streamsize>(end + 1));
            held.erase(0, end + 1);
        }
        return 0;
    }
    if (command == "restore") {
        std::string const& source = p->positional[0];
        std::string text;
        if (!read_backup_input(source, text, error)) return failure(error);
        std::string const name = source == "-" ? "standard input" : source;
        auto backup = parse_backup(text, name, error);
        if (!backup) return failure(error);
        // Nor is it restored under a program that holds it.
        int refused = 0;
        auto lock = lock_keyboard(*state, refused);
        if (!lock) return refused;
        // A backup of another model changes what the keyboard is (its board type, its keys' names and
        // displays, what its identification answers): asked on a terminal, else only with --force.
        auto current = load_state(*state);
        std::string change;
        if (current.status == LoadStatus::Loaded && current.memory.model != backup->model) {
            change = "the keyboard changes from " + model_words(current.memory.model) + " to " +
                     model_words(backup->model);
            if (!p->values.count("force")) {
                bool asked = source != "-" && isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
                if (!asked)
                    return failure(name + " holds a keyboard of " + model_words(backup->model) + ", this one is " +
                                   model_words(current.memory.model) +
                                   ": restore it with --force to change the model; nothing restored");
                std::cerr << "deckemu: " << name << " holds a keyboard of " << model_words(backup->model)
                          << "; this one is " << model_words(current.memory.model)
                          << ". Restore it and change the model? [y/N] " << std::flush;
                std::string answer;
                std::getline(std::cin, answer);
                if (answer != "y" && answer != "Y" && answer != "yes") return failure("nothing restored");
            }
        }
        auto r = restore_keyboard(*state, *backup);
        if (!r.ok) return failure(r.error);
        std::cout << "keyboard restored from " << name << " into " << state->string() << "\n";
        if (!change.empty()) std::cout << change << "\n";
        if (r.kept_copy) std::cout << "the keyboard it replaced is kept in " << r.kept_copy->string() << "\n";
        return 0;
    }
    if (command == "serve") return serve_keyboard(*state, p->positional[0]);
    if (command == "watch") {
        auto country = pc_layout(error);
        if (!country) return usage_error(error);
        Output style = output_style();
        WatchView view;
        view.country = *country;
        view.utf8 = style.utf8;
        view.colour = !process_env("NO_COLOR") && !(process_env("TERM") && *process_env("TERM") == "dumb");
        view.source = state->string();
        if (level.value) view.level = *level.value, view.follow_level = false;
        if (key.value) view.key = *key.value;
        return watch_keyboard(*state, view);
    }

    bool missing = false;
    auto memory = load(*state, missing);
    if (!memory) return kFailure;
    if (command == "backup") {
        if (missing) return failure("no keyboard at " + state->string() + " yet: nothing to back up");
        if (!write_output(p->positional[0], backup_text(*memory), error)) return failure(error);
        if (p->positional[0] != "-")
            std::cerr << "deckemu: the keyboard is backed up in " << p->positional[0] << "\n";
        return 0;
    }
    if (command == "show") {
        // A full keyboard is half a megabyte of text (two with --json): written in pieces of 64 KiB, a
        // pipe's reader wakes a few times instead of a hundred. Set before anything is written.
        static char output_buffer[1 << 16];
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
        if (missing) std::cerr << "deckemu: no keyboard at " << state->string() << " yet; showing a new one\n";
        if (p->values.count("json")) {
            auto country = pc_layout(error);
            if (!country) return usage_error(error);
            keyboard_json_to(
                [](std::string_view piece) {
                    std::cout.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                },
                *memory, *country, level.value, key.value);
            std::cout << "\n";
            return 0;
        }
        return command_show(*memory, level.value, key.value);
    }
    if (command == "type") {
        auto l = parse_number(p->positional[0], 255);
        auto k = parse_number(p->positional[1], 127);
        if (!l || !k || *k == 0) return usage_error("type needs a LEVEL 0..255 and a KEY 1..127");
        return command_type(*memory, *l, *k, p->values.count("verbose") != 0);
    }
    // render
    bool png = p->values.count("png") != 0, svg = p->values.count("svg") != 0;
    if (!png && !svg) return usage_error("render needs --png=FILE or --svg=FILE");
    if (png && svg && p->values["png"] == "-" && p->values["svg"] == "-")
        return usage_error("render: only one picture can go to standard output");
    std::vector<int> levels;
    if (level.value) levels.push_back(*level.value);
    else {
        levels = {0, 1, 2, 3};
        for (auto const& [slot, bytes] : memory->bitmaps)
            if (slot.level > levels.back() && slot.level < 16) levels.push_back(slot.level);
    }
    auto country = pc_layout(error);
    if (!country) return usage_error(error);
    if (png && !write_output(p->values["png"], render_png(*memory, levels, *country), error, true))
        return failure(error);
    if (svg && !write_output(p->values["svg"], render_svg(*memory, levels, *country), error)) return failure(error);
    return 0;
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
