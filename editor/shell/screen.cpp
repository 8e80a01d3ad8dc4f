// Screen forms and fields.
#include "editor/shell/screen.h"

#include <algorithm>
#include <cstdio>

#include "editor/shell/frames.h"

namespace glyph::editor {

namespace {

// clang-format off
constexpr FieldPosition kFields[kFieldCount] = {
    {0, 0, 0},
    {2, 2, 38}, {2, 3, 38}, {41, 2, 39}, {41, 3, 39},  // titles, message field, keyboard description
    {2, 5, 0},                                          // anchor of the work area and the menus
    {2, 23, 38}, {2, 24, 38}, {41, 23, 39}, {41, 24, 39},  // status and prompt lines
};
// clang-format on

// The header mode and the screen kind of each mask (0 for a mask number that is not used).
struct MaskMode {
    // The header mode steers field 9 in writestruct: 0 blanks it, 1 builds the key information
    // line, and 2 leaves the text that is already there. The screen kind picks the frame that
    // setmaske draws; setmaske refuses a mask whose kind is 0.
    int header_mode, screen_kind;
};
// clang-format off
constexpr MaskMode kMaskModes[kMaskCount + 1] = {
    {0, 0},
    {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {2, 1}, {0, 1}, {0, 1},  // masks 1..8
    {1, 3}, {1, 3}, {1, 2}, {0, 0}, {1, 3}, {0, 1}, {0, 0},          // masks 9..15
};
// clang-format on

// The model names by identification letter: the text number of each letter's model.
struct ModelText {
    // Kept unsigned so that the entries 0x87 and 0x8A compare equal to an identification letter
    // above 0x7F.
    unsigned char letter;
    int text;
};
// clang-format off
constexpr ModelText kModelTexts[] = {
    {'a', 40}, {'f', 40}, {'o', 40}, {'v', 41}, {'b', 42}, {'g', 42}, {'p', 43}, {'c', 44}, {'h', 44},
    {'n', 44}, {'d', 45}, {'i', 45}, {'e', 46}, {'j', 46}, {'k', 47}, {'7', 47}, {'l', 48}, {'8', 48},
    {'m', 49}, {'9', 49}, {',', 49}, {'!', 48}, {0x87, 49}, {0x8A, 47},
};
// clang-format on

constexpr int kFieldTextMax = static_cast<int>(kFieldSlot) - 1;
// Bounds the index into the text, not the cells written, so inline codes count towards it as well.
constexpr int kPutTextLimit = 400;
constexpr int kMenuLineWidth = 50;
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kInverse = 0x70;

// Reading past the end gives 0. show_field can therefore look at its four leading characters
// without checking the length, and a short text falls through to the plain layout.
unsigned char at(std::string_view t, std::size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : 0; }

// These characters take no cell on the screen. put_text and visible_length must agree on this set,
// or the padding would no longer fill the field exactly.
bool is_inline_code(unsigned char c) { return c == '_' || c == '%' || c == '|' || c == '@' || c == '~'; }

// Applies an inline code to the current attribute.
void apply_code(Editor& e, unsigned char c) {
    switch (c) {
        case '_': attr_highlight(e); break;
        case '%': attr_inverse(e); break;
        case '|': attr_blink(e); break;
        case '@': attr_normal(e); break;
        default: break;  // '~' marks a menu's hot key and changes nothing
    }
}

// Position 3 is the first character after the layout prefix. A code standing there also governs
// the padding, so that the whole field gets one attribute and not just its text.
void apply_code_at_3(Editor& e, std::string_view t) {
    if (is_inline_code(at(t, 3))) apply_code(e, at(t, 3));
}

// A count of zero or less writes nothing, so callers may pass the difference between width and
// text length even when the text is the longer one.
void pad(Editor& e, int count, unsigned char c) {
    for (int i = 0; i < count; ++i) write_cell(e, c);
}

int valid_mask(int m) { return m >= 1 && m <= kMaskCount; }

// An invalid mask number yields the entry 0, which keeps the reference within the array.
Mask& current_mask(Editor& e) { return e.masks[valid_mask(e.screen.mask_number) ? e.screen.mask_number : 0]; }

[[noreturn]] void internal_error(Editor& e, char const* text) {
    show_cursor(e);
    e.pc.dos_write(text);
    link::leave_command_mode(e.link);
    e.pc.exit_program(1);
}

// Items end at the first hot key of 0, so every menu item needs its '~' mark: one without it would
// hide itself and all items after it.
int item_count(Mask const& m) {
    int k = 0;
    while (k < kMenuSlots - 1 && m.hot_keys[k] != 0) ++k;
    return k;
}

// Reads a key; an extended key comes back as 0x100 + its scan code.
int read_menu_key(Editor& e) {
    // The added 0x100 keeps scan codes apart from characters: cursor down has scan code 0x50 and
    // comes back as 0x150, while the letter P stays 0x50.
    int const c = get_key(e);
    if (c != key::kExtended) return c;
    return 0x100 | get_key(e);
}

}  // namespace

// Numbers out of range are clamped, so -1 gives the entry 0 and 12 gives field 9.
FieldPosition field_position(int n) { return kFields[std::clamp(n, 0, kFieldCount - 1)]; }

void set_field(Editor& e, int mask, int n, std::string_view text) {
    // An unknown mask or field is ignored here without a message; writestruct ends the program for
    // the same mistake.
    if (!valid_mask(mask) || n < 0 || n >= kFieldCount) return;
    e.masks[mask].fields[n] = std::string(text.substr(0, kFieldTextMax));
}

void set_field(Editor& e, int n, std::string_view text) { set_field(e, e.screen.mask_number, n, text); }

void write_cell(Editor& e, std::uint8_t character) {
    // An offset outside the 4000 bytes of the screen is not written but still moves on, so the
    // part of a text that lies on the screen keeps its place. Nothing stops at column 80: the next
    // cell is column 1 of the following row.
    int const offset = e.screen.write_offset;
    if (offset >= 0 && offset < 80 * 25 * 2) {
        e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(offset), character);
        e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(offset + 1), e.screen.attribute);
    }
    e.screen.write_offset += 2;
}

void set_attributes(Editor& e, int column, int row, int count, std::uint8_t attribute) {
    for (int i = 0; i < count; ++i) {
        // Turns the 1-based position into the odd attribute byte of a cell: column 2, row 5 gives
        // 2 + 640 + 1 = 643. The character and the write offset stay as they are.
        int const offset = (column - 1 + i) * 2 + (row - 1) * 160 + 1;
        if (offset >= 0 && offset < 80 * 25 * 2)
            e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(offset), attribute);
    }
}

void delay(Editor& e, int n) { link::busy_wait(e.link, n); }

void end_of_input(Editor& e) {
    // get_key has already left command mode when it finds the input ended, hence the test.
    if (e.link.command_mode) link::leave_command_mode(e.link);
    show_cursor(e);
    e.pc.exit_program(1);
}

// ---- masks and fields --------------------------------------------------------------------------

int setmaske(Editor& e) {
    // Switches the screen to the current mask; the caller sets mask_number first. Kind 0 marks the
    // numbers without a screen, 12 and 15, and ends the program just as a number out of range
    // does.
    int const m = e.screen.mask_number;
    if (!valid_mask(m) || kMaskModes[m].screen_kind == 0) {
        link::leave_command_mode(e.link);
        e.pc.print("\nsetmaske: Falsche Menuenummer ! (-%d-) \n", m);
        show_cursor(e);
        e.pc.exit_program(1);
    }
    e.screen.header_mode = kMaskModes[m].header_mode;
    int const kind = kMaskModes[m].screen_kind;
    // A full redraw is needed only when the kind changes. The frame is composed in the buffer and
    // then copied to the screen in one go.
    if (kind != e.screen.screen_kind_shown) {
        e.screen.screen_kind_shown = kind;
        cursor_home(e);
        clear_buffer(e);
        draw_frames(e, kind);
        buffer_to_screen(e);
        if (kind == 2) draw_key_labels(e);
    } else if (kind == 3) {
        // The pictogram frame depends on the current key's display.
        clear_buffer(e);
        draw_frames(e, kind);
        buffer_to_screen(e);
    } else {
        // With the same kind the frame is still standing, so clearing its inside is enough.
        clear_work_area(e);
    }
    // set_title only fills the fields 1 to 4; they become visible through the writestruct call,
    // which must therefore come second.
    set_title(e);
    writestruct(e, 0);
    return 0;
}

// Draws field n of the current mask, or the fields 1 to 9 when n is 0. Field 9 is rebuilt first
// according to the header mode, whichever field is asked for.
int writestruct(Editor& e, int n) {
    if (!valid_mask(e.screen.mask_number)) internal_error(e, "\nwritestruct: Ungueltige Menuenummer !\n");
    if (n < 0 || n >= kFieldCount) internal_error(e, "\nwritestruct: Ungueltige Feldnummer !\n");
    Mask& mask = current_mask(e);

    if (e.screen.header_mode == 0) {
        mask.fields[9] = " ";
    } else if (e.screen.header_mode == 1) {
        // The key information line: key number, the first four letters of its name, the file.
        int const k = std::clamp(e.state.current_key, 0, kKeyCount - 1);
        // The empty precision in the format prints key 7 as two blanks and a 7, but key 0 as three
        // blanks. The number shown is the unclamped one; only the table lookup uses the clamped
        // index.
        char number[16];
        std::snprintf(number, sizeof number, "%3.d [", e.state.current_key);
        std::string name = e.key_table.keys[k].name.substr(0, 4);
        // Short names are filled up to four characters so that the closing bracket and the file
        // name stay in the same columns.
        name.resize(4, ' ');
        std::string line =
            text(e, 7) + number + name + "]  " + text(e, 17) + e.state.pictogram_file_name.substr(0, 8);
        // The line goes into the current mask, which is the one `mask` refers to, so the loop
        // below draws it.
        set_field(e, 9, line);
    }

    int const first = n == 0 ? 1 : n;
    int const last = n == 0 ? 9 : n;
    for (int f = first; f <= last; ++f) {
        auto const pos = field_position(f);
        // Offset of the field's first cell: field 4 at column 41, row 3 gives 80 + 320 = 400.
        e.screen.write_offset = (pos.column - 1) * 2 + (pos.row - 1) * 160;
        show_field(e, mask.fields[f], pos.width);
    }
    return 0;
}

int set_title(Editor& e) {
    for (int f = 1; f <= 4; ++f) set_field(e, f, e.wording.header_lines[f]);
    // Mask 7 keeps the fourth header line from the wording. It returns before the letter is looked
    // up, so this mask can be shown without a known keyboard.
    if (e.screen.mask_number == 7) return 0;

    auto const letter = static_cast<unsigned char>(e.state.identification_letter);
    auto const found = std::find_if(std::begin(kModelTexts), std::end(kModelTexts),
                                    [&](ModelText const& m) { return m.letter == letter && letter != 0; });
    if (found == std::end(kModelTexts)) {
        clear_screen(e);
        e.pc.dos_write("\nset_title: Falsche Keyboardkennung !\n");
        link::leave_command_mode(e.link);
        e.pc.exit_program(0);
    }
    // Text 24 opens the line, so its first characters are the ones show_field reads as layout
    // prefix.
    std::string line = text(e, 24) + " ";
    // Board type 3 gets text 50, type 4 gets 51 or 50 depending on the variant, and other types
    // get no addition.
    if (e.state.board_type == 3) line += text(e, 50);
    if (e.state.board_type == 4) line += text(e, e.state.variant ? 51 : 50);
    line += text(e, found->text) + " " + e.state.version_text + "   " + text(e, 30) + " " + e.state.layout_code;
    set_field(e, 4, line);
    return 0;
}

int show_message(Editor& e, int n) {
    // Remembered for message_stop, which decides by this number whether the program goes on.
    e.screen.message_number = n;
    // Only the field is changed; the message appears with the next writestruct of field 2. The
    // text "@" writes no character, so it shows as 38 blanks.
    set_field(e, 2, n <= 0 ? std::string("@") : message(e, n));
    return 0;
}

int message_stop(Editor& e) {
    // Ends the program after the messages 1, 2, 5, 7 and 9, once a character has been read so that
    // the text can be seen. After any other message it returns and the caller carries on.
    int const n = e.screen.message_number;
    if (n != 1 && n != 2 && n != 5 && n != 7 && n != 9) return 0;
    if (e.link.command_mode) link::leave_command_mode(e.link);
    (void)e.pc.stdin_read_char();
    show_cursor(e);
    clear_screen(e);
    e.pc.exit_program(1);
}

// A laid-out text has a prefix of three characters: '&' in the first place asks for a beep, the
// second gives the alignment and the third the fill character. Without an alignment character the
// text is written from its start and filled with blanks.
int show_field(Editor& e, std::string_view t, int w) {
    unsigned char const align = at(t, 1);
    unsigned char const pad_char = at(t, 2);
    if (align == '<') {
        int const c = put_text(e, 3, w, t);
        // The text may have ended in another attribute; applying its first code again gives the
        // padding the attribute the field began with.
        apply_code_at_3(e, t);
        pad(e, w - c, pad_char);
    } else if (align == '>') {
        // The padding comes before the text here, so the length has to be known without writing
        // anything.
        int const c = visible_length(3, 300, t);
        apply_code_at_3(e, t);
        pad(e, w - c, pad_char);
        put_text(e, 3, w, t);
    } else if (align == '^') {
        int const c = visible_length(3, 300, t);
        // The odd cell goes to the right: width 38 and 10 characters give 13 on the left and 15 on
        // the right. For a text wider than the field both counts are 0 or negative and pad writes
        // nothing.
        int const left = (w - c - 1) / 2;
        int const right = w - c - left;
        apply_code_at_3(e, t);
        pad(e, left, pad_char);
        put_text(e, 3, w, t);
        apply_code_at_3(e, t);
        pad(e, right, pad_char);
    } else {
        int const c = put_text(e, 0, w, t);
        pad(e, w - c, ' ');
    }
    if (at(t, 0) == '&') {
        beep(e);
        delay(e, 200);
    }
    // Keeps a code in this text from colouring the next field.
    attr_normal(e);
    return 0;
}

// Returns the number of cells written, without the codes: "_Ab@c" returns 3. It stops as soon as
// max_count is reached, so a code after the last cell that fits is not applied.
int put_text(Editor& e, int start, int max_count, std::string_view text) {
    int written = 0;
    for (int i = std::max(0, start); i < static_cast<int>(text.size()) && i < kPutTextLimit && written < max_count;
         ++i) {
        auto const c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (c == 0) break;
        if (is_inline_code(c)) {
            apply_code(e, c);
        } else {
            write_cell(e, c);
            ++written;
        }
    }
    return written;
}

// Counts what put_text would write, but without its width limit, so the result can exceed the
// field. `last` is an index and is itself included.
int visible_length(int start, int last, std::string_view text) {
    int count = 0;
    for (int i = std::max(0, start); i <= last && i < static_cast<int>(text.size()); ++i) {
        auto const c = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        if (c == 0) break;
        if (!is_inline_code(c)) ++count;
    }
    return count;
}

// ---- menus -------------------------------------------------------------------------------------

void parse_menu(Editor& e, int mask_number) {
    if (valid_mask(mask_number)) parse_menu(e.masks[mask_number]);
}

// Splits the item text at its commas and replaces them by blanks in place. A second call on the
// same text would find no commas and see one single item, so parse a text once after loading it.
void parse_menu(Mask& m) {
    m.hot_keys.fill(0);
    m.columns.fill(0);
    m.rows.fill(0);
    m.lengths.fill(0);
    // With the anchor at column 2, row 5 the first item stands at column 17, row 10, and each
    // further item one row lower.
    auto const anchor = field_position(5);
    std::string& t = m.items;
    int k = 0;
    int length = 0;
    auto close_item = [&] {
        m.lengths[k] = static_cast<std::int16_t>(length);
        m.columns[k] = static_cast<std::int16_t>(anchor.column + 15);
        m.rows[k] = static_cast<std::int16_t>(anchor.row + 5 + k);
        ++k;
        length = 0;
    };
    // A menu holds at most nine items: the slot after the last must stay free to end it.
    for (std::size_t i = 0; i < t.size() && i < kItemTextSlot && k < kMenuSlots - 1; ++i) {
        // A '~' and its hot key count as one: "~Hilfe," has seven characters and gets length 6.
        // draw_menu adds the 1 again when it cuts the text.
        ++length;
        if (t[i] == ',') {
            t[i] = ' ';
            close_item();
        } else if (t[i] == '~' && i + 1 < t.size()) {
            auto hot = static_cast<unsigned char>(t[i + 1]);
            // Hot keys are stored in upper case, as menu_select compares them: 'e' (0x65) becomes
            // 'E' (0x45).
            if (hot >= 0x61) hot = static_cast<unsigned char>(hot - 0x20);
            m.hot_keys[k] = hot;
            ++i;
        }
    }
    // The last item has no comma after it and is closed here; a text that ends in a comma adds no
    // empty item.
    if (length > 0 && k < kMenuSlots - 1) close_item();
    m.hot_keys[k] = 0;
}

// A negative item draws the whole menu without a highlight. Otherwise only attribute bytes change,
// so the menu must have been drawn before.
void draw_menu(Editor& e, int item) {
    Mask& m = current_mask(e);
    int const count = item_count(m);
    if (item < 0) {
        // Starting at 1 skips the first item's '~'. In "~Hilfe ~Ende" the first cut takes 6 + 1
        // characters, "Hilfe ~", whose final mark is not displayed, and the next begins right at
        // "Ende". This relies on each item starting with its '~'.
        std::size_t pos = 1;
        for (int k = 0; k < count; ++k) {
            auto const n = static_cast<std::size_t>(m.lengths[k] + 1);
            std::string const display = pos < m.items.size() ? m.items.substr(pos, n) : std::string();
            pos += n;
            // The blank after the number is what show_field finds in the alignment place, so a
            // menu line is written in the plain layout.
            std::string const line = std::to_string(k + 1) + "  " + display;
            e.screen.write_offset = (m.columns[k] - 1) * 2 + (m.rows[k] - 1) * 160;
            show_field(e, line.substr(0, kMenuLineWidth - 1), kMenuLineWidth);
        }
        e.screen.highlighted_item = -1;
        return;
    }
    if (item == e.screen.highlighted_item) return;
    int const previous = e.screen.highlighted_item;
    if (previous >= 0 && previous < count)
        set_attributes(e, m.columns[previous], m.rows[previous], kMenuLineWidth, kNormal);
    if (item < count) {
        // Cell 1, the blank after the item's number, keeps its attribute.
        set_attributes(e, m.columns[item], m.rows[item], 1, kInverse);
        set_attributes(e, m.columns[item] + 2, m.rows[item], kMenuLineWidth - 2, kInverse);
    }
    e.screen.highlighted_item = item;
}

// Returns the index of the chosen item, counted from 0. Esc also returns 0, so callers must look
// at screen.status, which is then 1, to tell it from the first item.
int menu_select(Editor& e, int s) {
    e.screen.status = 0;
    draw_menu(e, -1);
    Mask const& m = current_mask(e);
    int const count = item_count(m);
    for (;;) {
        // Empties the message field without drawing it. An error message from the previous round
        // thus stays visible until the next key, when writestruct removes it.
        show_message(e, 0);
        draw_menu(e, s);
        int c = read_menu_key(e);
        if (c == key::kEnter) {
            writestruct(e, 2);
            return s;
        }
        if (c == key::kEsc) {
            writestruct(e, 2);
            e.screen.status = 1;
            return 0;
        }
        if (c >= 0x100) {
            int const scan = c & 0xFF;
            // The selection wraps at both ends: with four items, down from 3 goes to 0 and up from
            // 0 goes to 3. Other extended keys leave it unchanged and raise no message.
            if (scan == key::kDown) s = s + 1 < count ? s + 1 : 0;
            if (scan == key::kUp) s = s > 0 ? s - 1 : std::max(0, count - 1);
            writestruct(e, 2);
            continue;
        }
        // A digit chooses at once, without Enter; one beyond the last item goes on to the hot
        // keys.
        if (c >= '1' && c <= '9' && c - '1' < count) {
            writestruct(e, 2);
            return c - '1';
        }
        if (c >= 'a' && c <= 'z') c -= 0x20;
        // If two items share a hot key, the first one wins.
        for (int k = 0; k < count; ++k) {
            if (m.hot_keys[k] == c) {
                writestruct(e, 2);
                return k;
            }
        }
        show_message(e, 3);
        writestruct(e, 2);
    }
}

// ---- keys --------------------------------------------------------------------------------------

int get_key(Editor& e) {
    // Command mode is left only for the read. On return the link is in command mode, whatever it
    // was before the call.
    link::leave_command_mode(e.link);
    auto const c = e.pc.dos_read_char();
    if (!c) end_of_input(e);
    // The second code of an extended key may be waiting: it is kept.
    link::enter_command_mode(e.link, link::Drain::Keep);
    return *c;
}

// Unlike get_key this stays out of command mode after the read, so a caller that goes on to send
// commands must enter it itself.
int get_key_plain(Editor& e) {
    if (e.link.command_mode) link::leave_command_mode(e.link);
    auto const c = e.pc.dos_read_char();
    if (!c) end_of_input(e);
    return *c;
}

// ---- cursor, clearing, attributes --------------------------------------------------------------

int curspos(Editor& e, int x, int y) {
    if (x < 1 || x > 80 || y < 1 || y > 25) {
        show_cursor(e);
        e.pc.print("\n\ncurspos: Falsche Cursorpositionierung !! (-%d,%d-)\n", x, y);
        link::leave_command_mode(e.link);
        e.pc.exit_program(1);
    }
    // Moves the write offset along with the hardware cursor, so that write_cell and console output
    // start at the same cell. The hardware position counts from 0.
    e.screen.write_offset = (x - 1) * 2 + (y - 1) * 160;
    e.pc.set_cursor_position(0, static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x - 1));
    return 0;
}

// Both corners belong to the cleared area. The cells are written directly, so the write offset and
// the current attribute survive, but the cursor ends at the top left.
int cl_array(Editor& e, int x1, int y1, int x2, int y2) {
    if (x2 < 1 || x2 > 80 || y2 < 1 || y2 > 25) {
        show_cursor(e);
        e.pc.dos_write("\n\ncl_array: Falsche Positionsangabe !!\n");
        link::leave_command_mode(e.link);
        e.pc.exit_program(1);
    }
    // The first corner is the program's own; it is kept on the screen all the same.
    for (int y = std::max(1, y1); y <= y2; ++y) {
        for (int x = std::max(1, x1); x <= x2; ++x) {
            auto const offset = static_cast<std::uint16_t>((x - 1) * 2 + (y - 1) * 160);
            e.pc.poke(e.state.video_segment, offset, ' ');
            e.pc.poke(e.state.video_segment, static_cast<std::uint16_t>(offset + 1), kNormal);
        }
    }
    cursor_home(e);
    return 0;
}

int clear_screen(Editor& e) {
    cl_array(e, 1, 1, 80, 25);
    cursor_home(e);
    return 0;
}

// Columns 1 and 80 and the rows of the header and status fields are left standing.
int clear_work_area(Editor& e) { return cl_array(e, 2, 5, 79, 21); }

int cursor_home(Editor& e) {
    e.pc.set_cursor_position(0, 0, 0);
    return 0;
}

int show_cursor(Editor& e) {
    e.pc.set_cursor_shape(0, 14);
    return 0;
}

int hide_cursor(Editor& e) {
    // Start line with bit 5 set switches the cursor off.
    e.pc.set_cursor_shape(0x20, 0x2E);
    return 0;
}

// Also drops blink and intensity, which the other attribute functions keep.
int attr_normal(Editor& e) {
    e.screen.attribute = kNormal;
    return 0;
}

int attr_highlight(Editor& e) {
    // Green on a colour screen, underline on a monochrome one; blink and intensity stay.
    auto const colour = static_cast<std::uint8_t>(e.state.display_type == 2 ? 2 : 1);
    // Replaces the foreground colour and clears the background, so it also ends inverse: both 0x07
    // and 0x70 become 0x02 on display type 2 and 0x01 otherwise.
    e.screen.attribute = static_cast<std::uint8_t>((e.screen.attribute & 0x88) | colour);
    return 0;
}

int attr_inverse(Editor& e) {
    // Black on white; blink and intensity stay, so 0x07 becomes 0x70 and a blinking 0x87 becomes
    // 0xF0.
    e.screen.attribute = static_cast<std::uint8_t>((e.screen.attribute & 0xF8) | 0x70);
    return 0;
}

int attr_blink(Editor& e) {
    e.screen.attribute = static_cast<std::uint8_t>(e.screen.attribute | 0x80);
    return 0;
}

int attr_bright(Editor& e) {
    e.screen.attribute = static_cast<std::uint8_t>(e.screen.attribute | 0x08);
    return 0;
}

int beep(Editor& e) {
    e.pc.dos_write("\x07");
    return 0;
}

// ---- wording -----------------------------------------------------------------------------------

std::string const& text(Editor const& e, int n) {
    // Static because a reference is returned; a local string would be gone by the time the caller
    // reads it. Numbers count from 1, so 0 also gives the empty text.
    static std::string const kEmpty;
    return n >= 1 && n <= kTexts ? e.wording.texts[static_cast<std::size_t>(n)] : kEmpty;
}

std::string const& message(Editor const& e, int n) {
    // Serves the numbers outside 1 to kMessages, as in text().
    static std::string const kEmpty;
    return n >= 1 && n <= kMessages ? e.wording.messages[static_cast<std::size_t>(n)] : kEmpty;
}

}  // namespace glyph::editor
