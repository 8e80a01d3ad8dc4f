// The pictogram editor and the string preview.
//
// The keyboard shows the picture on the key's own display while it is edited: on entry the editor
// points the display registers at the level being edited, and on leaving it points them back.
#include "editor/workbench/pictogram_editor.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editor/shell/field_input.h"
#include "editor/shell/parameters.h"
#include "editor/shell/screen.h"
#include "editor/workbench/image_import.h"
#include "editor/workbench/undo_history.h"
#include "editor/workbench/work_files.h"
#include "link/command_builders.h"

namespace glyph::editor {

namespace {

using link::Control;
using link::command::register_write;
// Edits the current key's pictogram as a grid of cells, previews its string beside it and sends
// the picture to the key's own display. The matrix in the editor state is the working copy:
// commands change it, draw_matrix puts it on the screen, and send_matrix packs it into bytes for
// the keyboard. pictogram_workbench surrounds edit_matrix, whose key loop runs between an entry
// and a leave sequence of register writes. Stepping to another key stays inside that loop: it
// appends the old picture and loads the new one. Snapshots of picture and string taken around each
// command feed the undo history.
constexpr std::uint8_t kLitCell = 0xB0;
constexpr std::uint8_t kCursorAttribute = 0xF0;
constexpr std::uint8_t kPlainAttribute = 0x07;
// This character and the next are markers that show_string puts into its text to switch the
// attribute; they take up no column on the screen.
constexpr char kReverseOn = 0x14;
constexpr char kReverseOff = 0x13;
constexpr int kRowLabelColumn = 28;
constexpr int kPreviewLines = 13;
constexpr int kPreviewColumns = 20;
constexpr std::size_t kPreviewText = 400;

// The grid's size in pixels and its place on the screen. A pixel is two characters wide, so the 20
// columns of the wide grid take 40 screen columns.
struct Geometry {
    int columns, rows, column, row, label_column, label_row;
    char const* column_labels;
    char const* row_labels;
};

// clang-format off
constexpr Geometry kNarrow{8, 12, 32, 7, 32, 5, " 1 2 3 4 5 6 7 8", "1 2 3 4 5 6 7 8 9 10 11 12 0 "};
constexpr Geometry kWide{20, 8, 32, 9, 32, 7, "   2   4   6   8  10  12  14  16  18  20", "1 2 3 4 5 6 7 8 0 "};
// Display registers pointed at the level on entry, then given their own values.
constexpr std::uint8_t kRegisters[] = {0xF2, 0xF1, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB};
// Pairs with kRegisters by index: F2 goes with 00, FB with 0B. Both arrays need the same length
// and order, and FA and FB must stay last because board type 4 is sent the first six only.
constexpr std::uint8_t kRegisterValues[] = {0x00, 0x01, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
// clang-format on
constexpr std::size_t kRegistersBoard4 = 6;  // FA and FB are not sent to board type 4
constexpr int kImportImage = 0x0F;           // Ctrl-O: an image file as the picture (unused by the original keys)

bool is_xt(Editor const& e) { return e.link.machine_class == link::MachineClass::Xt; }

// A key number outside the table counts as a key without a display, type 0.
int lcd_type(Editor const& e) {
    int const k = e.state.current_key;
    return k >= 0 && k < kKeyCount ? e.key_table.keys[static_cast<std::size_t>(k)].lcd_type : 0;
}

// Type 0 falls to the wide geometry as well, where it serves to place the text shown instead of a
// picture.
Geometry const& geometry_for(int type) { return type == 1 ? kNarrow : kWide; }

// The row stride is kMatrixColumns whatever the display's own width, so an 8-column picture
// occupies the left part of each row. There is no range check; callers keep within the geometry.
std::uint8_t& cell(Editor& e, int row, int column) {
    return e.pictogram_matrix[static_cast<std::size_t>(row * kMatrixColumns + column)];
}
std::uint8_t& copy_cell(Editor& e, int row, int column) {
    return e.work.copy_matrix[static_cast<std::size_t>(row * kMatrixColumns + column)];
}

void xt_delay(Editor& e, int n) {
    if (is_xt(e)) delay(e, n);
}

// Refresh: the closing command.
void refresh(Editor& e) { link::send_sequence(e.link, link::command::closing()); }

void select_key(Editor& e) {
    link::send_sequence(e.link, link::command::select_key(link::command::low_byte(e.state.current_key)));
}

// The pixel's two cells rewritten with an attribute, read and written back through the video BIOS.
void mark_pixel(Editor& e, Geometry const& g, int column, int row, std::uint8_t attribute) {
    // With the grid at screen column 32, pixel column 3 covers columns 38 and 39, which are 37 and
    // 38 for the BIOS because it counts from 0.
    for (int half = 0; half < 2; ++half) {
        e.pc.set_cursor_position(0, static_cast<std::uint8_t>(g.row + row - 1),
                                 static_cast<std::uint8_t>(g.column + 2 * column + half - 1));
        auto const cell_word = e.pc.read_char_attr(0);
        e.pc.write_char_attr(0, static_cast<std::uint8_t>(cell_word & 0xFF), attribute, 1);
    }
}

void help_lines(Editor& e, std::string_view first, std::string_view second, int count) {
    auto const anchor = field_position(5);
    curspos(e, anchor.column + 5, anchor.row + 15);
    put_text(e, 0, count, first);
    curspos(e, anchor.column + 5, anchor.row + 16);
    put_text(e, 0, count, second);
}

bool is_yes(Editor const& e, char answer) {
    return answer == e.wording.yes_letter || answer == static_cast<char>(e.wording.yes_letter - 0x20);
}

bool ask(Editor& e, int text_number) {
    char const answer = ask_yes_no(e, text(e, text_number));
    set_field(e, 6, "@");
    writestruct(e, 6);
    return is_yes(e, answer);
}

// Sends the matrix and then selects the key, all within one stretch of command mode. TAB adds
// waits: 50 after the selection on every machine, and on an XT another 50 before it and 20 after.
// Callers make sure that the key has a display.
void show_on_keyboard(Editor& e, bool tab) {
    link::enter_command_mode(e.link);
    send_matrix(e, e.state.current_level);
    if (tab) xt_delay(e, 50);
    select_key(e);
    if (tab) {
        delay(e, 50);
        xt_delay(e, 20);
    }
    link::leave_command_mode(e.link);
}

// Goes over the registers twice, first with the level for all of them and then with each one's own
// value. Each round ends with a wait for the acknowledgement, and only then is the picture sent.
void entry_sequence(Editor& e) {
    auto const level = static_cast<std::uint8_t>(e.state.current_level);
    std::size_t const count = e.state.board_type == 4 ? kRegistersBoard4 : std::size(kRegisters);
    for (std::size_t i = 0; i < count; ++i)
        link::send_sequence(e.link, register_write(Control::Register, kRegisters[i], level));
    int const k = e.state.current_key;
    // For keys 61 to 75 the registers FC and FD receive the level too; for other keys they get 0A
    // and 0B in this round.
    bool const own_level = k >= 61 && k <= 75;
    link::send_sequence(e.link, register_write(Control::Register, 0xFC, own_level ? level : 0x0A));
    link::send_sequence(e.link, register_write(Control::Register, 0xFD, own_level ? level : 0x0B));
    link::acknowledgement_wait(e.link);
    for (std::size_t i = 0; i < count; ++i)
        link::send_sequence(e.link, register_write(Control::Register8B, kRegisters[i], kRegisterValues[i]));
    link::send_sequence(e.link, register_write(Control::Register8B, 0xFC, 0x0C));
    link::send_sequence(e.link, register_write(Control::Register8B, 0xFD, 0x0D));
    // The value 01 written to 37 here has its counterpart in leave_sequence, which writes 05.
    link::send_sequence(e.link, register_write(Control::Register88, 0x37, 0x01));
    link::acknowledgement_wait(e.link);
    send_matrix(e, e.state.current_level);
    refresh(e);
    xt_delay(e, 250);
    link::acknowledgement_wait(e.link);
}

void leave_sequence(Editor& e) {
    xt_delay(e, 60);
    link::enter_command_mode(e.link);
    xt_delay(e, 60);
    // Changes to single pixels are not sent as they are made, so the matrix goes out once more to
    // leave the key with the final picture.
    if (lcd_type(e) != 0) send_matrix(e, e.state.current_level);
    std::size_t const count = e.state.board_type == 4 ? kRegistersBoard4 : std::size(kRegisters);
    // The operands are swapped against the second round on entry: F2 and 00 went out in that order
    // there and go out as 00, F2 here.
    for (std::size_t i = 0; i < count; ++i)
        link::send_sequence(e.link, register_write(Control::Register8A, kRegisterValues[i], kRegisters[i]));
    link::send_sequence(e.link, register_write(Control::Register8A, 0x0C, 0xFC));
    link::send_sequence(e.link, register_write(Control::Register8A, 0x0D, 0xFD));
    link::send_sequence(e.link, register_write(Control::Register88, 0x37, 0x05));
    link::acknowledgement_wait(e.link);
    refresh(e);
    xt_delay(e, 250);
    link::acknowledgement_wait(e.link);
}

void redraw(Editor& e) {
    set_field(e, 8, text(e, 23));
    setmaske(e);
    // Mode 1 makes edit_matrix draw and return, so this call from inside its own key loop goes one
    // level deep. It blanks the help lines, which is why they are written after it.
    edit_matrix(e, 1);
    help_lines(e, text(e, 36), text(e, 37), 65);
}

// The picture and the string as they were before a change.
struct PictogramState {
    // The whole matrix and not just the used area, so that saving, comparing and restoring need no
    // geometry.
    std::array<std::uint8_t, kMatrixRows * kMatrixColumns> matrix;
    std::string string;
    friend bool operator==(PictogramState const&, PictogramState const&) = default;
};

PictogramState state_of(Editor const& e) { return {e.pictogram_matrix, e.work.string_buffer}; }

// Undo or redo one step: the picture comes back, the key's display shows it as after any edit that the
// keyboard is shown, and a string brought back by a paste is appended again.
bool restore(Editor& e, UndoHistory<PictogramState>& history, bool undo) {
    auto back = undo ? history.undo(state_of(e)) : history.redo(state_of(e));
    if (!back) return false;
    e.pictogram_matrix = back->matrix;
    if (back->string != e.work.string_buffer) {
        e.work.string_buffer = back->string;
        append_string(e);
        show_string(e, 4, 7);
    }
    if (!is_xt(e) && lcd_type(e) != 0) show_on_keyboard(e, false);
    return true;
}

// Tells on which keyboards step_key jumps over keys 94 to 103: types 1 and 3 in any case, type 4
// only with certain identification letters.
bool skips_function_keys(Editor const& e) {
    char const l = e.state.identification_letter;
    int const b = e.state.board_type;
    return b == 1 || b == 3 || (b == 4 && (l == 'o' || l == 'n' || l == 'p' || l == 'v'));
}

// Steps to the next (+1) or previous (-1) key with a display; false when there is no step.
bool step_key(Editor& e, int direction) {
    if (!is_xt(e)) {
        if (lcd_type(e) != 0) show_on_keyboard(e, false);
        else beep(e);
    }
    int k = e.state.current_key;
    // Stepping stops at key 127 going forward and at key 1 going back. The wrap in the search
    // below is reached only when the keys up to that end have no display.
    if (e.state.board_type <= 0 || (direction > 0 && k == 127) || (direction < 0 && k <= 1)) return false;
    // Must come before the current key changes, since the picture is stored for whichever key is
    // current.
    append_pictogram(e);
    for (int tries = 0; tries < kKeyCount; ++tries) {
        k += direction;
        if (k > 127) k = 1;
        if (k < 1) k = 127;
        if (e.key_table.keys[static_cast<std::size_t>(k)].lcd_type != 0) break;
    }
    // A search that ends on 94 to 103 moves on to 104 or back to 93. That key has not been tested
    // for a display, so its type is asked again after loading.
    if (skips_function_keys(e) && k >= 94 && k <= 103) k = direction > 0 ? 104 : 93;
    e.state.current_key = k;
    read_pictogram(e);
    read_string(e);
    if (!is_xt(e)) {
        if (lcd_type(e) != 0) show_on_keyboard(e, false);
        else beep(e);
    }
    hide_cursor(e);
    redraw(e);
    return true;
}

}  // namespace

// Returns 1 at once when a modifier is held. Otherwise it empties the keyboard input and looks
// again, so characters typed ahead are lost to the caller. With wait 1 it pauses before the
// emptying.
int check_modifiers(Editor& e, int wait) {
    // The low four bits of the BIOS shift flags are the two Shift keys, Ctrl and Alt; the lock
    // states in the upper bits do not count.
    auto held = [&] { return (e.pc.peek(pc::memory::kBiosDataSegment, pc::memory::kShiftFlags) & 0x0F) != 0; };
    if (held()) return 1;
    if (wait == 1) delay(e, 60);
    // The pause and the second look catch characters that are still arriving while the input is
    // being emptied.
    while (e.pc.dos_input_status()) {
        while (e.pc.dos_input_status()) {
            if (!e.pc.dos_read_char()) break;
        }
        delay(e, 30);
    }
    return held() ? 1 : 0;
}

void draw_matrix(Editor& e, int column, int row, int columns, int rows) {
    // A key without a display gets text 32 in place of the grid, three rows down.
    if (lcd_type(e) == 0) {
        curspos(e, column, row + 3);
        put_text(e, 0, 40, text(e, 32));
        return;
    }
    for (int r = 0; r < rows; ++r) {
        curspos(e, column, row + r);
        for (int c = 0; c < columns; ++c) {
            std::uint8_t const shown = cell(e, r, c) != 0 ? kLitCell : ' ';
            for (int half = 0; half < 2; ++half) {
                // Only the character byte is written. In text mode the attribute follows it, so
                // the offset advances by 2 and the colour set by mark_pixel survives a redraw of
                // the grid.
                e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(e.screen.write_offset), shown);
                e.screen.write_offset += 2;
            }
        }
    }
}

// Builds the preview text from the key's string and writes it into a window of 13 lines by 20
// columns at x, y. It also changes the string buffer itself, where fill characters before the last
// used position become blanks.
void show_string(Editor& e, int x, int y) {
    auto& s = e.work.string_buffer;
    char const fill = e.work.fill_character;
    // Empty positions inside the string become blanks; only the trailing ones stay empty.
    auto const last = s.find_last_not_of(fill);
    if (last != std::string::npos) {
        for (std::size_t i = 0; i < last; ++i) {
            if (s[i] == fill) s[i] = ' ';
        }
    }
    std::string out;
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < s.size() && i < kStringPositions && s[i] != '\0'; ++i) {
        char const c = s[i];
        // A caret and three digits stand for a key code. The length test keeps the digits inside
        // the string; a caret without three digits after it is shown as it stands.
        if (c == '^' && i + 3 < s.size() && is_digit(s[i + 1]) && is_digit(s[i + 2]) && is_digit(s[i + 3])) {
            int const code = (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 + (s[i + 3] - '0');
            // Codes above 128 are releases of the key 128 lower. ^030 shows the name of key 30,
            // ^158 is its release and stays as text, and ^170 is the release of the modifier key
            // 42, shown as its name with a caret in fourth place.
            bool const released = code > 128;
            int const k = code > 127 ? code - 128 : code;
            bool const modifier = k == 0 || k == 42 || k == 54 || k == 56 || k == 57 || k == 60;
            if (released && !modifier) {
                out += s.substr(i, 4);
            } else {
                std::string name = k < kKeyCount ? e.key_table.keys[static_cast<std::size_t>(k)].name : "";
                name = name.substr(0, 4);
                // Four characters replace the four of the code, so the preview keeps the string's
                // length.
                name.resize(4, e.work.preview_filler);
                if (released) name[3] = '^';
                out += kReverseOn;
                out += name;
                // The normal attribute comes back after every key, so the text after a released
                // modifier is not shown reversed.
                out += kReverseOff;
            }
            // Skips the three digits; the loop's own step passes the caret.
            i += 3;
        } else {
            out += c == fill ? e.work.preview_filler : c;
        }
    }
    // The window has 13 x 20 = 260 cells. Even if the 400 characters were all key names with their
    // two markers, more than 260 visible ones would remain, so the window is filled to its end and
    // old text is overwritten.
    if (out.size() < kPreviewText) out.resize(kPreviewText, e.work.preview_filler);

    hide_cursor(e);
    attr_normal(e);
    std::size_t pos = 0;
    for (int line = 0; line < kPreviewLines; ++line) {
        curspos(e, x, y + line);
        int shown = 0;
        while (shown < kPreviewColumns && pos < out.size()) {
            char const c = out[pos++];
            // Markers do not advance the count, so a line breaks after 20 visible characters.
            if (c == kReverseOn) attr_inverse(e);
            else if (c == kReverseOff) attr_normal(e);
            else {
                write_cell(e, static_cast<std::uint8_t>(c));
                ++shown;
            }
        }
    }
    attr_normal(e);
}

void send_matrix(Editor& e, int level) {
    int const type = lcd_type(e);
    std::vector<std::uint8_t> bytes;
    // Type 2 is packed by columns into 20 bytes with row 0 in the lowest bit, other types by rows
    // into 12 bytes with column 0 in the highest. A column lit in rows 0 and 2 gives 0x05, a row
    // lit in columns 0 and 2 gives 0xA0.
    if (type == 2) {
        for (int c = 0; c < 20; ++c) {
            unsigned v = 0;
            for (int r = 0; r < 8; ++r) v |= (cell(e, r, c) != 0 ? 1u : 0u) << r;
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
    } else {
        for (int r = 0; r < 12; ++r) {
            unsigned v = 0;
            for (int c = 0; c < 8; ++c) v |= (cell(e, r, c) != 0 ? 0x80u : 0u) >> c;
            bytes.push_back(static_cast<std::uint8_t>(v));
        }
    }
    using link::command::low_byte;
    link::send_sequence(e.link, link::command::bitmap_packet(low_byte(e.state.current_key), low_byte(level), bytes));
    link::acknowledgement_wait(e.link);
}

// With mode 0 it edits until ESC; with another mode it draws the grid and the preview, blanks the
// help lines and returns. The result is 0 either way, and appending the picture is left to the
// caller.
int edit_matrix(Editor& e, int mode) {
    int const type = lcd_type(e);
    // A type outside 0 to 2 ends the program, so the cursor is turned on and the keyboard taken
    // out of command mode first.
    if (type < 0 || type > 2) {
        e.pc.print("\n edit_matrix: Falscher LCD-Typ ! (-%d-)  ", type);
        show_cursor(e);
        link::leave_command_mode(e.link);
        e.pc.exit_program(0);
    }
    // A copy, because stepping to a key with another type of display replaces it. The lambdas
    // capture it by reference and follow the change.
    Geometry g = geometry_for(type);
    auto draw_all = [&] {
        curspos(e, g.label_column, g.label_row);
        put_text(e, 0, 40, g.column_labels);
        std::string_view labels = g.row_labels;
        for (int k = 0;; ++k) {
            auto const end = labels.find(' ');
            std::string_view const token = labels.substr(0, end);
            // The token 0 ends the list and is not printed, so the narrow grid is labelled 1 to
            // 12.
            if (token == "0" || token.empty()) break;
            curspos(e, kRowLabelColumn, g.row + k);
            put_text(e, 0, 3, token);
            if (end == std::string_view::npos) break;
            labels.remove_prefix(end + 1);
        }
        curspos(e, 4, 5);
        put_text(e, 0, 22, text(e, 20));
        show_string(e, 4, 7);
        draw_matrix(e, g.column, g.row, g.columns, g.rows);
    };
    draw_all();
    if (mode != 0) {
        help_lines(e, "@ ", "@", 75);
        return 0;
    }
    help_lines(e, text(e, 36), text(e, 37), 65);
    entry_sequence(e);

    // An old column of -1 means that no cursor is painted, as at the start and after a full
    // redraw, so there is no former pixel to restore.
    int column = 0, row = 0, old_column = -1, old_row = -1;
    UndoHistory<PictogramState> history;
    for (;;) {
        draw_matrix(e, g.column, g.row, g.columns, g.rows);
        if (lcd_type(e) != 0) {
            // The former pixel is restored before the cursor is painted; the other way round, a
            // cursor that did not move would be wiped out.
            if (old_column >= 0) mark_pixel(e, g, old_column, old_row, kPlainAttribute);
            mark_pixel(e, g, column, row, kCursorAttribute);
            old_column = column;
            old_row = row;
        }
        int c = get_key_plain(e);
        int scan = -1;
        if (c == key::kExtended) scan = get_key_plain(e);
        // Plain characters are handled here and skip the comparison at the end of the loop, so the
        // image import records its own undo step.
        if (scan < 0) {
            switch (c) {
                case key::kUndo:
                case key::kRedo:
                    if (!restore(e, history, c == key::kUndo)) beep(e);
                    break;
                case kImportImage: {
                    if (lcd_type(e) == 0) {
                        beep(e);
                        break;
                    }
                    // Taken before the import, whose options write straight into the matrix.
                    // However many options are tried, they make one undo step, and none when the
                    // picture ends up unchanged.
                    PictogramState const before = state_of(e);
                    ImageImport const result = import_image(e, g.columns, g.rows, [&](bool whole) {
                        if (whole) redraw(e);
                        else draw_matrix(e, g.column, g.row, g.columns, g.rows);
                        // The key's display shows each choice at once (on an XT with TAB or on leaving).
                        if (!is_xt(e)) show_on_keyboard(e, false);
                    });
                    redraw(e);
                    old_column = -1;
                    show_import_message(e, result);
                    if (!(state_of(e) == before)) {
                        history.record(before);
                        // The key's display shows the new picture at once, as after an undo.
                        if (!is_xt(e)) show_on_keyboard(e, false);
                    }
                    break;
                }
                case '\t':  // 09: show the picture on the key
                    if (lcd_type(e) != 0 && check_modifiers(e, 0) == 0) show_on_keyboard(e, true);
                    else beep(e);
                    break;
                case key::kEnter:
                    help_viewer(e);
                    redraw(e);
                    old_column = -1;
                    break;
                case 0x0A: {  // Ctrl+Enter: the help of the keyboard picture
                    int const saved = e.screen.mask_number;
                    // The help viewer runs under the keyboard picture's mask number. The editor's
                    // own number must be back before redraw, which draws the current mask.
                    e.screen.mask_number = 11;
                    help_viewer(e);
                    e.screen.mask_number = saved;
                    redraw(e);
                    old_column = -1;
                    break;
                }
                case key::kEsc:
                    if (check_modifiers(e, 1) != 0) {
                        beep(e);
                        break;
                    }
                    if (lcd_type(e) != 0 && old_column >= 0) mark_pixel(e, g, old_column, old_row, kPlainAttribute);
                    leave_sequence(e);
                    return 0;
                default: beep(e); break;
            }
            continue;
        }
        int const cols = g.columns, rows = g.rows;
        // Compared with the state after the command, so cursor moves, a declined question or
        // clearing a dark pixel leave no undo step.
        PictogramState const before = state_of(e);
        auto each_cell = [&](auto&& f) {
            for (int r = 0; r < rows; ++r)
                for (int cc = 0; cc < cols; ++cc) f(r, cc);
        };
        switch (scan) {
            case key::kRight: column = std::min(column + 1, cols - 1); break;
            case key::kLeft: column = std::max(column - 1, 0); break;
            case key::kUp: row = std::max(row - 1, 0); break;
            case key::kDown: row = std::min(row + 1, rows - 1); break;
            case key::kIns: cell(e, row, column) = 1; break;
            case key::kDel: cell(e, row, column) = 0; break;
            case 0x47:  // Home: invert the picture
                each_cell([&](int r, int cc) { cell(e, r, cc) = cell(e, r, cc) ? 0 : 1; });
                break;
            case 0x4F:  // End: clear the picture
                if (ask(e, 55)) each_cell([&](int r, int cc) { cell(e, r, cc) = 0; });
                break;
            case key::kPgUp:
                // The copy is kept in the work state and not in this loop, so it can be pasted
                // after a step to another key.
                each_cell([&](int r, int cc) { copy_cell(e, r, cc) = cell(e, r, cc); });
                e.work.copy_string = e.work.string_buffer;
                break;
            case key::kPgDn:
                if (ask(e, 56)) {
                    each_cell([&](int r, int cc) { cell(e, r, cc) = copy_cell(e, r, cc); });
                    e.work.string_buffer = e.work.copy_string;
                    // A pasted string is appended at once, while the picture waits until the user
                    // leaves the key.
                    append_string(e);
                    show_string(e, 4, 7);
                }
                break;
            case 0x5E:  // Ctrl-F1: clear the row
                for (int cc = 0; cc < cols; ++cc) cell(e, row, cc) = 0;
                break;
            case 0x5F:  // Ctrl-F2: invert the row
                for (int cc = 0; cc < cols; ++cc) cell(e, row, cc) = cell(e, row, cc) ? 0 : 1;
                break;
            case 0x60:  // Ctrl-F3: delete the row
                // Rows move up starting at the cursor, so each is read before it is overwritten.
                // On the last row nothing moves and the row is just cleared.
                for (int r = row; r < rows - 1; ++r)
                    for (int cc = 0; cc < cols; ++cc) cell(e, r, cc) = cell(e, r + 1, cc);
                for (int cc = 0; cc < cols; ++cc) cell(e, rows - 1, cc) = 0;
                break;
            case 0x61:  // Ctrl-F4: insert a row
                // Works from the bottom up; from the top down, the cursor row would be copied into
                // every row below it. The last row drops out.
                for (int r = rows - 2; r >= row; --r)
                    for (int cc = 0; cc < cols; ++cc) cell(e, r + 1, cc) = cell(e, r, cc);
                for (int cc = 0; cc < cols; ++cc) cell(e, row, cc) = 0;
                break;
            case 0x62:  // Ctrl-F5: clear the column
                for (int r = 0; r < rows; ++r) cell(e, r, column) = 0;
                break;
            case 0x63:  // Ctrl-F6: invert the column
                for (int r = 0; r < rows; ++r) cell(e, r, column) = cell(e, r, column) ? 0 : 1;
                break;
            case 0x64:  // Ctrl-F7: delete the column
                for (int r = 0; r < rows; ++r) {
                    for (int cc = column; cc < cols - 1; ++cc) cell(e, r, cc) = cell(e, r, cc + 1);
                    cell(e, r, cols - 1) = 0;
                }
                break;
            case 0x65:  // Ctrl-F8: insert a column
                for (int r = 0; r < rows; ++r) {
                    // Works from the right for the same reason. With 8 columns and the cursor at
                    // index 5, column 6 moves to 7 and 5 to 6, and then column 5 is cleared.
                    for (int cc = cols - 2; cc >= column; --cc) cell(e, r, cc + 1) = cell(e, r, cc);
                    cell(e, r, column) = 0;
                }
                break;
            case 0x66:  // Ctrl-F9: next key
            case 0x67:  // Ctrl-F10: previous key
                if (step_key(e, scan == 0x66 ? 1 : -1)) {
                    // On a key without a display the former geometry stays and places the
                    // substitute text.
                    if (lcd_type(e) != 0) g = geometry_for(lcd_type(e));
                    column = row = 0;
                    old_column = -1;
                    history.clear();  // a new key starts a new history
                    // Skips the comparison below, where the snapshot still holds the former key's
                    // picture and would be recorded as a change to the new one.
                    continue;
                }
                break;
            default: beep(e); break;
        }
        if (!(state_of(e) == before)) history.record(before);
    }
}

// Expects the current key's picture and string to be loaded already. The closing append stores the
// picture for the key that is current by then, which after stepping may not be the one it started
// with.
int pictogram_workbench(Editor& e) {
    e.state.work_loaded = true;
    int const saved_mask = e.screen.mask_number;
    e.screen.mask_number = 10;
    set_field(e, 8, text(e, 23));
    setmaske(e);
    char const letter = e.state.identification_letter;
    int const k = e.state.current_key;
    // Decided once, from the key on entry, so that switching the display off and on stays paired
    // even if the user steps to another key meanwhile.
    bool const display_switch = (letter == 'p' || letter == 'v') && (k <= 75 || k >= 94);
    if (e.state.board_type == 4) {
        // Level 2 sends 0 and level 3 sends 1; the 0 written after editing is thus the value for
        // level 2.
        auto const level = link::command::low_byte(e.state.current_level - 2);
        link::send_sequence(e.link, register_write(Control::Register, 0x29, level) + link::command::closing());
    }
    if (display_switch) link::send_sequence(e.link, link::command::display_off());
    edit_matrix(e, 0);
    if (display_switch) link::send_sequence(e.link, link::command::display_on());
    if (e.state.board_type == 4) {
        link::send_sequence(e.link, register_write(Control::Register, 0x29, 0x00) + link::command::closing());
    }
    append_pictogram(e);
    e.screen.mask_number = saved_mask;
    return 0;
}

}  // namespace glyph::editor
