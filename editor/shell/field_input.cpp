// Field input and the file chooser.
#include "editor/shell/field_input.h"

#include <algorithm>
#include <cstdio>

#include "editor/shell/screen.h"

namespace glyph::editor {

namespace {

// Edits one-line fields on the screen and offers found files in a grid to pick from; both leave
// their text in e.edit_buffer. For a field, format_value fills that buffer first, prompt_field
// draws the prompt around a gap, and edit_line changes the buffer in place, its return value
// telling how the field was left. For files, find_names collects matches, list_names sorts them
// into e.files, and choose_name moves a highlight that draw_name_grid paints. A chosen name
// replaces whatever the edit buffer held, so callers must save an earlier field value first.
constexpr std::size_t kEditMax = kEditBufferSlot - 1;
constexpr std::size_t kPromptSearch = 128;
constexpr int kPromptRestMax = 127;
constexpr unsigned char kFieldMark = 0xFE;  // the small square that frames a field while it is edited
// Rows times columns must equal kFileNameSlots (15 * 3 = 45), since that limit is what keeps every
// listed name inside the grid.
constexpr int kGridRows = 15;
constexpr int kGridColumns = 3;
constexpr int kGridCellWidth = 25;
constexpr std::size_t kListedNameMax = 20;
constexpr std::size_t kNameBytesMax = 1000;

// Characters 0x80..0xFF are judged like the character 0x80 below them.
unsigned char base(unsigned char c) { return c >= 0x80 ? static_cast<unsigned char>(c - 0x80) : c; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_punct(unsigned char c) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Writes " buffer " at the field through the console: the field after editing.
void show_done(Editor& e, int x, int y) {
    curspos(e, x, y);
    // The two spaces overwrite the marks left by editing, so the text itself stays in the same
    // cells, from column x + 1.
    e.pc.print(" %s ", e.edit_buffer.c_str());
}

// Slots run down a column before moving right: j = 16 gives grid column 1, row 1, so screen column
// anchor + 26 and row anchor + 2.
void grid_position(int j, int& column, int& row) {
    auto const anchor = field_position(5);
    column = anchor.column + 1 + kGridCellWidth * (j / kGridRows);
    row = anchor.row + 1 + j % kGridRows;
}

// The base name of a DOS or host name: no drive, no directories, no extension.
std::string base_name(std::string const& name) {
    // Cuts after the last separator and then at the first dot, so "A:\DIR\PAB.C.STR" gives "PAB",
    // and a name starting with a dot gives an empty string.
    auto const slash = name.find_last_of("\\/:");
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    auto const dot = base.find('.');
    if (dot != std::string::npos) base.resize(dot);
    return base;
}

}  // namespace

// Returns nonzero if the character belongs to the class. A space passes in class 4 alone, so in
// the other classes a field with an unfilled position cannot be confirmed. An unknown class, -1
// included, accepts nothing.
int char_valid(unsigned char character, int char_class) {
    unsigned char const c = base(character);
    switch (char_class) {
        case 0: return is_letter(c) || is_digit(c) || c == 0x15;
        case 1: return is_hex(c);
        case 2: return is_upper(c);
        case 3: return is_digit(c);
        case 4: return is_letter(c) || is_digit(c) || is_punct(c) || c == ' ' || c == 0x15;
        case 5: return is_digit(c) || is_punct(c);
        default: return 0;
    }
}

// Fills the edit buffer with exactly `length` characters, limited to 0..126. Types 1 and 2 take
// `value`, types 3 to 5 take `number`, and any other type gives a blank field of underscores.
int format_value(Editor& e, int length, std::string_view value, int type, int number) {
    auto const n = static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(kEditMax)));
    std::string& b = e.edit_buffer;
    char digits[32];
    switch (type) {
        case 1:
            b.assign(value.substr(0, n));
            b.resize(n, ' ');
            break;
        case 2: {
            // Unlike type 1, the text ends at a NUL within the value, and spaces replace the rest.
            auto const end = value.find('\0');
            b.assign(value.substr(0, std::min(n, end == std::string_view::npos ? value.size() : end)));
            b.resize(n, ' ');
            break;
        }
        case 3:
        case 5:
            std::snprintf(digits, sizeof digits, type == 3 ? "%d" : "%X", number);
            b.assign(digits);
            // Zeros go in front of the whole text: 31 in a field of 4 becomes "0031" as type 3 and
            // "001F" as type 5.
            if (b.size() < n) b.insert(0, n - b.size(), '0');
            break;
        case 4:
            b.assign(1, static_cast<char>(number));
            if (b.size() < n) b.insert(0, n - b.size(), '_');
            break;
        default: b.assign(n, '_'); break;
    }
    // A number too long for the field loses its last digits, not its first: 1234 in a field of 3
    // becomes "123".
    b.resize(n);
    return 0;
}

int prompt_field(Editor& e, int x, int y, int n, int char_class, std::string_view p, int start) {
    // A prompt without "$" gets its field after the whole text.
    auto dollar = p.substr(0, kPromptSearch).find('$');
    if (dollar == std::string_view::npos) dollar = p.size();
    // The field's column comes from the visible length of the text before "$", not its byte count,
    // because inline codes take up no cell.
    int const k = visible_length(0, static_cast<int>(dollar) - 1, p);
    curspos(e, x, y);
    put_text(e, 0, k, p);
    // The gap is two cells wider than the value, one for the mark on each side; prompt text after
    // "$" continues behind it.
    for (int i = 0; i < n + 2; ++i) write_cell(e, ' ');
    if (dollar < p.size()) put_text(e, static_cast<int>(dollar) + 1, kPromptRestMax, p);
    return edit_line(e, x + k, y, n, char_class, start);
}

// Class -1 makes edit_line draw the value and return at once, so this shows a field without
// waiting for a key.
int show_prompt_field(Editor& e, int x, int y, int n, std::string_view value, int type, int number,
                      std::string_view prompt) {
    format_value(e, n, value, type, number);
    return prompt_field(e, x, y, n, -1, prompt);
}

// Edits the buffer's current content, so the caller must fill it first; it is cut or padded with
// spaces to n characters. The loop redraws the field before each key and ends on Enter, Esc, Up,
// Down, or Left and Right at the field's ends.
int edit_line(Editor& e, int x, int y, int n, int char_class, int start) {
    std::string& b = e.edit_buffer;
    n = std::clamp(n, 0, static_cast<int>(kEditMax));
    b.resize(static_cast<std::size_t>(n), ' ');
    if (char_class == -1) {
        show_done(e, x, y);
        return 0;
    }
    int p = std::clamp(start, 0, std::max(n - 1, 0));
    for (;;) {
        curspos(e, x, y);
        e.pc.print("%c%s%c", kFieldMark, b.c_str(), kFieldMark);
        // x is the 1-based column of the left mark and the cursor call counts from 0, so x + p
        // lands on character p: with x = 10, the first character is in column 11, which is 10
        // here.
        e.pc.set_cursor_position(0, static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x + p));
        show_cursor(e);
        int c = get_key(e);
        hide_cursor(e);
        if (c == key::kEnter) {
            bool const all_valid = std::all_of(b.begin(), b.end(), [&](char ch) {
                return char_valid(static_cast<unsigned char>(ch), char_class) != 0;
            });
            if (all_valid) {
                show_done(e, x, y);
                return edit_result::kConfirmed;
            }
            // An untouched underscore field counts as cancelled, but only where the class rejects
            // "_". Classes 4 and 5 accept it as punctuation, so there the check above has already
            // confirmed the field.
            if (!b.empty() && b[0] == '_') {
                show_done(e, x, y);
                return edit_result::kCancelled;
            }
            beep(e);
            continue;
        }
        // Esc skips show_done, so the marks stay on the screen and the buffer keeps what was
        // typed.
        if (c == key::kEsc) return edit_result::kCancelled;
        if (c == key::kBackspace) {
            // Blanks the character to the left without closing the gap; at position 0 it blanks
            // the first character.
            if (p > 0) --p;
            if (n > 0) b[static_cast<std::size_t>(p)] = ' ';
            continue;
        }
        if (c == key::kExtended) {
            // An extended key arrives as two reads, so the scan code must be fetched here or it
            // would be taken for a typed character.
            int const scan = get_key(e);
            auto const up = static_cast<std::size_t>(p);
            switch (scan) {
                case key::kRight:
                    if (p < n - 1) {
                        ++p;
                    } else {
                        show_done(e, x, y);
                        return edit_result::kPastRight;
                    }
                    break;
                case key::kLeft:
                    if (p > 0) {
                        --p;
                    } else {
                        show_done(e, x, y);
                        return edit_result::kPastLeft;
                    }
                    break;
                case key::kUp: show_done(e, x, y); return edit_result::kUp;
                case key::kDown: show_done(e, x, y); return edit_result::kDown;
                case key::kDel:
                    if (n > 0) {
                        // Both Del and Ins keep the length at n. With "ABCD" and the cursor on B,
                        // Del gives "ACD " and Ins gives "A BC", losing the last character.
                        b.erase(up, 1);
                        b.push_back(' ');
                    }
                    break;
                case key::kIns:
                    if (n > 0) {
                        b.insert(up, 1, ' ');
                        b.resize(static_cast<std::size_t>(n));
                    }
                    break;
                default: break;
            }
            continue;
        }
        auto ch = static_cast<unsigned char>(c);
        // Capitalises before the class check, so lower-case typing passes class 2. The high bit
        // survives: 0xE1 becomes 0xC1.
        if (is_lower(base(ch))) ch = static_cast<unsigned char>(ch - 0x20);
        if (n > 0 && char_valid(ch, char_class)) {
            b[static_cast<std::size_t>(p)] = static_cast<char>(ch);
            // The cursor stops on the last position, so further typing overwrites that character
            // instead of leaving the field.
            if (p < n - 1) ++p;
        } else {
            beep(e);
        }
    }
}

namespace {

// Adds the names matching one DOS pattern to `found`, within the list's limits (at most 1000 bytes of
// names; one name past the 45 slots, so that the caller sees there are too many).
void find_names(Editor& e, std::string_view pattern, std::vector<std::string>& found, std::size_t& bytes) {
    pc::FileFind find;
    for (bool more = e.pc.find_first(pattern, find); more; more = e.pc.find_next(find)) {
        // `bytes` counts each name plus one for a terminator and runs on across calls, so several
        // patterns share one limit. The name that exceeds it is not added.
        bytes += find.name.size() + 1;
        if (bytes > kNameBytesMax) break;
        found.push_back(find.name);
        if (found.size() > static_cast<std::size_t>(kFileNameSlots)) break;
    }
}

// Sorts the listed names into the slots, then shows them (display only) or lets the user choose.
int list_names(Editor& e, std::vector<std::string> names, int display_only) {
    std::sort(names.begin(), names.end());
    e.files.names = std::move(names);
    // Forgets the highlight of an earlier list; otherwise the first draw would reset the
    // attributes of a cell that belongs to the old one.
    e.files.previous_column = -1;
    e.files.previous_row = -1;
    clear_work_area(e);
    int const last = static_cast<int>(e.files.names.size()) - 1;
    if (display_only != 0) {
        auto const anchor = field_position(5);
        curspos(e, anchor.column + 1, anchor.row);
        put_text(e, 0, 20, text(e, 35));
        // Column -1 draws the names without highlighting one.
        draw_name_grid(e, -1, 0, last, -1);
        return 0;
    }
    int const i = choose_name(e, last);
    // On Esc the index is -1 and the edit buffer keeps its content.
    if (i >= 0) e.edit_buffer = e.files.names[static_cast<std::size_t>(i)];
    clear_work_area(e);
    return i;
}

// One name of the grid written as it stands (no inline codes), centred in its cell as show_field
// centres a "?^  " text.
void show_name_as_stored(Editor& e, std::string const& name) {
    std::string const shown = " " + name.substr(0, static_cast<std::size_t>(kGridCellWidth - 1));
    int const count = static_cast<int>(shown.size());
    // The leading space counts as part of the text: 8 letters make 9 cells, with 7 blanks before
    // and 9 after. The sum is always 25, so a redraw covers the whole cell.
    int const left = (kGridCellWidth - count - 1) / 2;
    int const right = kGridCellWidth - count - left;
    for (int i = 0; i < left; ++i) write_cell(e, ' ');
    for (char c : shown) write_cell(e, static_cast<std::uint8_t>(c));
    for (int i = 0; i < right; ++i) write_cell(e, ' ');
}

}  // namespace

// Returns the chosen index, 0 after a display-only list, or -1 for no files, too many files or Esc
// alike. The name left in the edit buffer lacks its first letter and extension, so the caller must
// add them back to open the file.
int file_chooser(Editor& e, std::string_view pattern, int display_only) {
    std::vector<std::string> found;
    std::size_t bytes = 0;
    find_names(e, pattern, found, bytes);
    if (found.empty()) {
        set_field(e, 6, "@ ");
        writestruct(e, 6);
        show_message(e, 13);
        writestruct(e, 2);
        error_pause(e);
        show_message(e, 0);
        return -1;
    }
    if (found.size() > static_cast<std::size_t>(kFileNameSlots)) {
        show_message(e, 15);
        writestruct(e, 2);
        error_pause(e);
        show_message(e, 0);
        return -1;
    }
    // The editor's files all start with "P": the list shows the names without it.
    for (auto& name : found) {
        std::string base = base_name(name);
        name = base.size() > 1 ? base.substr(1, kListedNameMax) : std::string();
    }
    e.files.as_stored = false;
    return list_names(e, std::move(found), display_only);
}

// Joins directory and pattern as they stand, so the directory must bring its own separator. Having
// no files or too many is reported only through the return value, with no message shown, and Esc
// gives -1.
int choose_file(Editor& e, std::string_view directory, std::vector<std::string> const& patterns) {
    std::vector<std::string> found;
    std::size_t bytes = 0;
    for (auto const& pattern : patterns) {
        if (found.size() > static_cast<std::size_t>(kFileNameSlots) || bytes > kNameBytesMax) break;
        find_names(e, std::string(directory) + pattern, found, bytes);
    }
    // A name two patterns match is listed once.
    std::sort(found.begin(), found.end());
    // unique drops only neighbouring duplicates, so it depends on the sort above.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty()) return kNoFiles;
    if (found.size() > static_cast<std::size_t>(kFileNameSlots)) return kTooManyFiles;
    e.files.as_stored = true;
    return list_names(e, std::move(found), 0);
}

int draw_name_grid(Editor& e, int c, int r, int last, int index) {
    (void)index;
    int column = 0, row = 0;
    // Names are written only when the highlight is in the first column or absent. choose_name
    // starts in column 0, so they are already on the screen when the other columns merely change
    // attributes.
    if (c <= 0) {
        for (int j = 0; j <= last && j < static_cast<int>(e.files.names.size()); ++j) {
            grid_position(j, column, row);
            // Two bytes per cell and 160 per row: column 27, row 3 gives 52 + 320 = 372.
            e.screen.write_offset = (column - 1) * 2 + (row - 1) * 160;
            if (e.files.as_stored) show_name_as_stored(e, e.files.names[static_cast<std::size_t>(j)]);
            else show_field(e, "?^  " + e.files.names[static_cast<std::size_t>(j)], kGridCellWidth);
        }
    }
    // The old cell is reset before the new one is highlighted; in reverse order, a redraw with an
    // unmoved highlight would erase it.
    if (e.files.previous_column >= 0) {
        grid_position(e.files.previous_column * kGridRows + e.files.previous_row, column, row);
        set_attributes(e, column, row, kGridCellWidth, 0x07);
    }
    if (c >= 0 && r >= 0) {
        grid_position(c * kGridRows + r, column, row);
        set_attributes(e, column, row, kGridCellWidth, 0x70);
    }
    e.files.previous_column = c;
    e.files.previous_row = r;
    return 0;
}

// Keeps index equal to column * 15 + row through every move, since the grid paints by column and
// row while the caller receives the index. Returns -1 on Esc.
int choose_name(Editor& e, int last) {
    int column = 0, row = 0, index = 0;
    for (;;) {
        show_message(e, 0);
        draw_name_grid(e, column, row, last, index);
        int const c = get_key(e);
        if (c == key::kEnter) {
            writestruct(e, 2);
            return index;
        }
        if (c == key::kEsc) {
            writestruct(e, 2);
            return -1;
        }
        if (c == key::kExtended) {
            switch (get_key(e)) {
                case key::kDown:
                    if (row < kGridRows - 1 && index < last) {
                        ++row;
                        // Past the bottom row, Down continues at the top of the next column; Up
                        // does the reverse.
                        ++index;
                    } else if (column < kGridColumns - 1 && index < last) {
                        row = 0;
                        ++column;
                        ++index;
                    }
                    break;
                case key::kUp:
                    if (row > 0) {
                        --row;
                        --index;
                    } else if (column > 0 && index > 0) {
                        row = kGridRows - 1;
                        --column;
                        --index;
                    }
                    break;
                case key::kLeft:
                    if (column > 0) {
                        --column;
                        index -= kGridRows;
                    }
                    break;
                case key::kRight:
                    // Moves only if the target slot is filled: with 20 names last is 19, so Right
                    // works from index 3 (to 18) but not from 5.
                    if (column < kGridColumns - 1 && index + kGridRows <= last) {
                        ++column;
                        index += kGridRows;
                    }
                    break;
                default: break;
            }
            writestruct(e, 2);
            continue;
        }
        show_message(e, 3);
        writestruct(e, 2);
    }
}

// Offers the yes letter as the default and asks again until yes or N is confirmed, so Esc and the
// arrow keys do not get past it. Class 2 confirms capitals only, so a yes letter of "j" is
// returned as "J" and callers must compare accordingly.
char ask_yes_no(Editor& e, std::string_view prompt) {
    char const yes = e.wording.yes_letter;
    auto const at = field_position(6);
    format_value(e, 1, std::string(1, yes), 2, 0);
    for (;;) {
        int const result = prompt_field(e, at.column, at.row, 1, 2, prompt);
        char const answer = e.edit_buffer.empty() ? 0 : e.edit_buffer[0];
        if (result == edit_result::kConfirmed &&
            (answer == yes || answer == static_cast<char>(yes - 0x20) || answer == 'N' || answer == 'n')) {
            return answer;
        }
    }
}

void error_pause(Editor& e) {
    set_field(e, 6, text(e, 31));
    writestruct(e, 6);
    // On a terminal the message stays until a key or for kErrorHold, so that it can be read; keys from a
    // script or a pipe do not wait.
    e.pc.hold_for_user(kErrorHold);
    // Discards keys pressed during the pause so that they do not answer the next prompt. A read
    // that yields nothing ends the loop, even if input is still reported as waiting.
    while (e.pc.dos_input_status()) {
        if (!e.pc.dos_read_char()) break;
    }
    set_field(e, 6, text(e, 6));
    writestruct(e, 6);
}

}  // namespace glyph::editor
