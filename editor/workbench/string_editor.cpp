// The key-string editor and its key-code entry.
#include "editor/workbench/string_editor.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "editor/shell/screen.h"
#include "editor/workbench/pictogram_editor.h"
#include "editor/workbench/transfers.h"
#include "editor/workbench/undo_history.h"
#include "editor/workbench/work_files.h"
#include "link/command_builders.h"

namespace glyph::editor {

namespace {

constexpr int kColumns = 20;
constexpr int kLastLine = 12;
constexpr int kGridColumn = 4;
constexpr int kGridRow = 7;
constexpr std::uint8_t kLineMarker = 0xFE;
constexpr int kStringMask = 13;
// Field 8 of the string editor: its own status text (text 2, the help viewer's page keys, names keys
// the string editor does not have).
constexpr int kStatusText = 8;
// Without a keystroke for this long the entry stops watching the modifier keys and waits for a key, so
// that it also ends when the user's input has ended.
constexpr Nanoseconds kModifierWatch = 120 * kSecond;

bool is_xt(Editor const& e) { return e.link.machine_class == link::MachineClass::Xt; }
void xt_delay(Editor& e, int n) {
    if (is_xt(e)) delay(e, n);
}
int mode_key(Editor const& e) { return e.state.board_type == 4 ? 0x77 : 0x6B; }
// The string the key-code entry gives the mode key of board type 4 (level 2, key 77h): key byte 26
// while the entry runs, 6B once it ends. Other board types get key assignments for key 6Bh instead.
constexpr std::uint8_t kEntryRunning[] = {0x26};
constexpr std::uint8_t kEntryEnded[] = {0x6B};

bool is_key_code(std::string_view s, std::size_t p) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return p + 3 < s.size() && s[p] == '^' && digit(s[p + 1]) && digit(s[p + 2]) && digit(s[p + 3]);
}

std::string code(int key_number) {
    char text[8];
    std::snprintf(text, sizeof text, "^%03d", key_number);
    return text;
}

struct Grid {
    int column = 0, line = 0, marker_line = -1;
};

void set_markers(Editor& e, Grid& g, bool blank_only = false) {
    if (g.marker_line >= 0) {
        for (int x : {3, 24}) {
            curspos(e, x, kGridRow + g.marker_line);
            write_cell(e, ' ');
        }
        g.marker_line = -1;
    }
    if (blank_only) return;
    for (int x : {3, 24}) {
        curspos(e, x, kGridRow + g.line);
        write_cell(e, kLineMarker);
    }
    g.marker_line = g.line;
}

void redraw(Editor& e) {
    hide_cursor(e);
    show_string(e, kGridColumn, kGridRow);
}

void next_line(Grid& g) {
    if (g.line < kLastLine) {
        g.line++;
        g.column = 0;
    }
}

// Inserts a text at the cursor: the rest moves right and what passes the last position is lost.
void insert(Editor& e, Grid& g, std::string_view text) {
    auto& s = e.work.string_buffer;
    std::size_t const p = static_cast<std::size_t>(g.line * kColumns + g.column);
    std::size_t const n = text.size();
    if (n == 0) return;
    for (std::size_t i = kStringPositions - 1; i >= p + n && i < kStringPositions; --i) s[i] = s[i - n];
    for (std::size_t i = 0; i < n && p + i < kStringPositions; ++i) s[p + i] = text[i];
    int const column = g.column + static_cast<int>(n);
    if (column < kColumns) g.column = column;
    else if (g.line < kLastLine) {
        g.line++;
        g.column = column - kColumns;
    }
    redraw(e);
    set_markers(e, g);
    curspos(e, kGridColumn + g.column, kGridRow + g.line);
    e.pc.set_cursor_shape(8, 11);
}

// The text a keystroke stands for in key-code entry; nothing for keys without one.
std::string entry_text(Editor const& e, int c, int scan) {
    int const b = e.state.board_type;
    bool const upper = b == 3 || b == 4;
    if (scan < 0) {
        switch (c) {
            case 0x08: return "^014";
            case 0x09: return "^015";
            case 0x0D: return "^028";
            case 0x1B: return "^001";
            case ' ': return " ";
            case 's': return upper ? "" : "^077";
            case 'd': return upper ? "^076" : "^078";
            case 'k': return upper ? "^061" : "^076";
            case 'p': return "^128";
            default: return "";
        }
    }
    int fkey = -1;
    if (scan >= 0x3B && scan <= 0x44) fkey = scan - 0x3B;
    else if (scan >= 0x54 && scan <= 0x71) fkey = (scan - 0x54) % 10;
    if (fkey >= 0) {
        int const base = (b == 1 || b == 3) ? 116 : b == 2 ? 94 : 104;
        return code(base + fkey);
    }
    if (scan >= 0x85 && scan <= 0x8C) {  // F11 and F12, alone or with a modifier
        bool const f12 = (scan - 0x85) % 2 == 1;
        if (b == 3) return code(f12 ? 127 : 126);
        if (b == 4) return code(f12 ? 115 : 114);
        return "";
    }
    switch (scan) {
        case 0x0F: return "^015";
        case 0x47:
        case 0x77: return upper ? "^065" : "^062";
        case 0x48: return "^071";
        case 0x49:
        case 0x84: return upper ? "^066" : "^063";
        case 0x4B:
        case 0x73: return "^073";
        case 0x4D:
        case 0x74: return "^075";
        case 0x4F:
        case 0x75: return upper ? "^068" : "^065";
        case 0x50: return "^074";
        case 0x51:
        case 0x76: return upper ? "^069" : "^066";
        case 0x52: return upper ? "^064" : "^061";
        case 0x53: return upper ? "^067" : "^064";
        default: return "";
    }
}

int read_key(Editor& e) {
    auto const c = e.pc.dos_read_char();
    if (!c) end_of_input(e);
    return *c;
}

bool skips_function_keys(Editor const& e) {
    char const l = e.state.identification_letter;
    int const b = e.state.board_type;
    return b == 1 || b == 3 || (b == 4 && (l == 'o' || l == 'n' || l == 'p' || l == 'v'));
}

void show_side(Editor& e) {
    auto const anchor = field_position(5);
    edit_matrix(e, 1);
    curspos(e, anchor.column + 5, anchor.row + 16);
    put_text(e, 0, 65, text(e, 52));
}

}  // namespace

ModifierState read_modifier_state(Editor& e) {
    auto const flags = e.pc.peek(pc::memory::kBiosDataSegment, pc::memory::kShiftFlags);
    return {(flags & 0x03) != 0, (flags & 0x04) != 0, (flags & 0x08) != 0, (flags & 0x40) != 0};
}

int key_code_entry(Editor& e, int& grid_column, int& grid_row, int& column, int& line) {
    (void)grid_column;
    (void)grid_row;
    Grid g{column, line, line};
    ModifierState previous = read_modifier_state(e);
    if (e.state.board_type == 4) link::send_sequence(e.link, link::command::string_packet(0x02, 0x77, kEntryRunning));
    else link::send_sequence(e.link, link::command::key_assignment(0x6B, 0x00, 0x26, 0x80));
    link::acknowledgement_wait(e.link);
    xt_delay(e, 30);
    e.pc.set_cursor_shape(8, 11);
    for (;;) {
        if (e.link.command_mode) link::leave_command_mode(e.link);
        Time const idle_since = e.pc.now();
        while (!e.pc.dos_input_status() && e.pc.now() - idle_since < kModifierWatch) {
            ModifierState const now = read_modifier_state(e);
            char const* selected = nullptr;
            if (now.shift != previous.shift) selected = now.shift ? "^042" : "^170";
            if (now.ctrl != previous.ctrl) selected = now.ctrl ? "^056" : "^184";
            if (now.alt != previous.alt) selected = now.alt ? "^057" : "^185";
            if (now.caps_lock != previous.caps_lock) selected = now.caps_lock ? "^029" : "^157";
            previous = now;
            if (selected) insert(e, g, selected);
        }
        int const c = read_key(e);
        int const scan = c == 0 ? read_key(e) : -1;
        if (scan < 0 && c == 'l') {
            if (check_modifiers(e, 0) != 0) {
                beep(e);
                continue;
            }
            link::enter_command_mode(e.link);
            e.pc.set_cursor_shape(0, 14);
            select_key_command(e, mode_key(e));
            if (e.state.board_type == 4)
                link::send_sequence(e.link, link::command::string_packet(0x02, 0x77, kEntryEnded));
            else link::send_sequence(e.link, link::command::key_assignment(0x6B, 0x00, 0x82, 0x80));
            link::acknowledgement_wait(e.link);
            xt_delay(e, 3);
            hide_cursor(e);
            break;
        }
        std::string const t = entry_text(e, c, scan);
        if (!t.empty()) insert(e, g, t);
        previous = read_modifier_state(e);
    }
    column = g.column;
    line = g.line;
    return 0;
}

// The string and the cursor as they were before a change.
struct StringState {
    std::string buffer;
    int column, line;
};

int string_editor(Editor& e, int x, int y) {
    (void)x;
    (void)y;
    auto& s = e.work.string_buffer;
    char const fill = e.work.fill_character;
    Grid g;
    auto position = [&] { return static_cast<std::size_t>(g.line * kColumns + g.column); };
    UndoHistory<StringState> history;
    for (;;) {
        set_markers(e, g);
        curspos(e, kGridColumn + g.column, kGridRow + g.line);
        show_cursor(e);
        int const c = get_key_plain(e);
        if (c == key::kUndo || c == key::kRedo) {
            StringState now{s, g.column, g.line};
            auto back = c == key::kUndo ? history.undo(std::move(now)) : history.redo(std::move(now));
            if (!back) {
                beep(e);
                continue;
            }
            s = back->buffer;
            g.column = back->column;
            g.line = back->line;
            redraw(e);
            continue;
        }
        // Every key that changes the string leaves the state before it in the history.
        // (Stepping to another key starts a new history instead.)
        StringState const before{s, g.column, g.line};
        bool stepped = false;
        struct Record {
            UndoHistory<StringState>& history;
            StringState const& before;
            std::string const& now;
            bool const& stepped;
            ~Record() {
                if (!stepped && now != before.buffer) history.record(before);
            }
        } const record{history, before, s, stepped};
        if (c == key::kExtended) {
            int const scan = get_key_plain(e);
            switch (scan) {
                case key::kRight:
                    if (g.column == kColumns - 1) {
                        next_line(g);
                    } else if (is_key_code(s, position()) && g.column <= kColumns - 4) {
                        // A key code that ends at the line end is passed to the start of the next line;
                        // the cursor never stands beyond the last column, where a typed character would
                        // be stored and then overwritten by the next one. On the last line it stays on
                        // the code's last cell.
                        g.column += 4;
                        if (g.column >= kColumns) {
                            if (g.line < kLastLine) {
                                g.line++;
                                g.column -= kColumns;
                            } else {
                                g.column = kColumns - 1;
                            }
                        }
                    } else {
                        g.column++;
                    }
                    break;
                case key::kLeft:
                    if (g.column == 0) {
                        if (g.line > 0) {
                            g.line--;
                            g.column = kColumns - 1;
                        }
                    } else if (g.column > 3 && is_key_code(s, position() - 4)) {
                        g.column -= 4;
                    } else {
                        g.column--;
                    }
                    break;
                case key::kUp: g.line = std::max(0, g.line - 1); break;
                case key::kDown: g.line = std::min(kLastLine, g.line + 1); break;
                case 0x47:  // Home: clear to the end
                    for (std::size_t i = position(); i < kStringPositions; ++i) s[i] = fill;
                    redraw(e);
                    break;
                case key::kDel: {
                    std::size_t const n = is_key_code(s, position()) ? 4 : 1;
                    s.erase(position(), n);
                    s.append(n, fill);
                    redraw(e);
                    break;
                }
                case key::kIns:
                    s.insert(position(), 1, ' ');
                    s.resize(kStringPositions);
                    redraw(e);
                    break;
                case 0x3E:  // F4: key-code entry
                    if (check_modifiers(e, 1) != 0) {
                        beep(e);
                        break;
                    }
                    link::enter_command_mode(e.link);
                    press_key_command(e, mode_key(e));
                    {
                        int gx = kGridColumn, gy = kGridRow;
                        key_code_entry(e, gx, gy, g.column, g.line);
                    }
                    redraw(e);
                    break;
                case 0x3C:  // F2: on to the pictogram
                    if (check_modifiers(e, 1) != 0) {
                        beep(e);
                        break;
                    }
                    xt_delay(e, 60);
                    link::enter_command_mode(e.link);
                    xt_delay(e, 60);
                    select_key_command(e, mode_key(e));
                    send_pictograms(e, e.state.board_type == 4 ? "glyset8.chr" : "glyset0.chr", 8);
                    hide_cursor(e);
                    set_markers(e, g, true);
                    return 1;
                case 0x66:    // Ctrl-F9: next key
                case 0x67: {  // Ctrl-F10: previous key
                    bool const next = scan == 0x66;
                    int k = e.state.current_key;
                    if (e.state.board_type <= 0 || (next && k >= 127) || (!next && k <= 1)) break;
                    append_string(e);
                    k += next ? 1 : -1;
                    if (skips_function_keys(e)) {
                        if (next && k == 94) k = 104;
                        if (!next && k == 103) k = 93;
                    }
                    e.state.current_key = k;
                    read_string(e);
                    read_pictogram(e);
                    history.clear();  // a new key: what was done on the last one is no longer undone here
                    stepped = true;
                    set_field(e, 8, text(e, kStatusText));
                    setmaske(e);
                    g.marker_line = -1;
                    show_side(e);
                    redraw(e);
                    g.column = g.line = 0;
                    break;
                }
                default: break;
            }
            continue;
        }
        if ((c >= 0x20 && c <= 0xFF) || c == 0x15) {
            curspos(e, kGridColumn + g.column, kGridRow + g.line);
            write_cell(e, static_cast<std::uint8_t>(c));
            s[position()] = static_cast<char>(c);
            if (g.column < kColumns - 1) g.column++;
            else next_line(g);
        } else if (c == key::kEnter) {
            next_line(g);
            redraw(e);
        } else if (c == key::kBackspace) {
            if (g.column > 0) g.column--;
            if (g.column >= 3 && is_key_code(s, position() - 3)) {
                for (std::size_t i = position() - 3; i <= position(); ++i) s[i] = fill;
                g.column -= 3;
            }
            s[position()] = fill;
            redraw(e);
        } else if (c == key::kEsc) {
            if (check_modifiers(e, 1) != 0) {
                beep(e);
                continue;
            }
            xt_delay(e, 60);
            link::enter_command_mode(e.link);
            select_key_command(e, mode_key(e));
            redraw(e);
            set_markers(e, g, true);
            hide_cursor(e);
            return 0;
        } else {
            beep(e);
        }
    }
}

int string_workbench(Editor& e) {
    e.state.work_loaded = true;
    int const saved_mask = e.screen.mask_number;
    e.screen.mask_number = kStringMask;
    set_field(e, 8, text(e, kStatusText));
    setmaske(e);
    read_pictogram(e);
    show_side(e);
    int const result = string_editor(e, kGridColumn, kGridRow);
    append_string(e);
    e.screen.mask_number = saved_mask;
    return result;
}

}  // namespace glyph::editor
