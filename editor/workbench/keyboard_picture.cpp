// The keyboard picture workbench.
#include "editor/workbench/keyboard_picture.h"

#include "editor/shell/deckedit.h"
#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/pictogram_editor.h"
#include "editor/workbench/string_editor.h"
#include "editor/workbench/transfers.h"
#include "editor/workbench/work_files.h"

namespace glyph::editor {

namespace {

constexpr int kPictureMask = 11;
constexpr int kStartKey = 35;
constexpr int kStartLevel = 2;
constexpr std::uint8_t kHighlight = 0xF0;
constexpr std::uint8_t kPlain = 0x07;
// Entries of the parameter file's text table the picture's own questions use.
constexpr int kClearQuestion = 39;
constexpr int kCopyQuestion = 57;

// The files that give the keyboard the editor's legends, by board type 1 to 4 (index 0 for others).
struct BoardFiles {
    char const* strings;
    char const* entry_assignments;  // a command file on board type 4
    char const* entry_plane_8;
    char const* entry_plane_10;
    char const* exit_assignments;
    char const* exit_plane_8;
    char const* editing_plane_8;  // while the string editor runs
    char const* after_plane_8;    // when it is left
};

// clang-format off
constexpr BoardFiles kBoardFiles[] = {
    {"glyset1.str", "glyset2.bel", "glyset0.chr", "glyset4.chr", "glyset3.bel", "glyset5.chr", "glyset2.chr", "glyset0.chr"},
    {"glyset1.str", "glyset2.bel", "glyset0.chr", "glyset4.chr", "glyset3.bel", "glyset5.chr", "glyset2.chr", "glyset0.chr"},
    {"glyset0.str", "glyset2.bel", "glyset0.chr", "glyset4.chr", "glyset3.bel", "glyset1.chr", "glyset2.chr", "glyset0.chr"},
    {"glyset1.str", "glyset5.bel", "glyset0.chr", "glyset6.chr", "glyset6.bel", "glyset5.chr", "glyset2.chr", "glyset0.chr"},
    {"glyset2.str", "dk_ncs.neu",  "glyset8.chr", "glyset6.chr", "dk_ncs.alt",  "glyset7.chr", "glyset9.chr", "glyset8.chr"},
};
// clang-format on

BoardFiles const& files_for(Editor const& e) {
    int const b = e.state.board_type;
    return kBoardFiles[b >= 1 && b <= 4 ? b : 0];
}

void send_assignments(Editor& e, char const* name) {
    if (e.state.board_type == 4) send_command_file(e, name);
    else send_key_assignments(e, name);
}

int level_key(Editor const& e, int level) { return (e.state.board_type == 4 ? 120 : 108) + level; }

KeyRecord const& key_of(Editor const& e, int k) {
    return e.key_table.keys[static_cast<std::size_t>(k >= 0 && k < kKeyCount ? k : 0)];
}

// Every cell of a key's box rewritten with an attribute, character kept.
void paint_key(Editor& e, int k, std::uint8_t attribute) {
    auto const& key = key_of(e, k);
    for (int y = key.y1; y <= key.y2; ++y) {
        for (int x = key.x1; x <= key.x2; ++x) {
            if (x < 1 || x > 80 || y < 1 || y > 25) continue;
            e.pc.set_cursor_position(0, static_cast<std::uint8_t>(y - 1), static_cast<std::uint8_t>(x - 1));
            auto const word = e.pc.read_char_attr(0);
            e.pc.write_char_attr(0, static_cast<std::uint8_t>(word & 0xFF), attribute, 1);
        }
    }
}

enum class AfterNoDisplay { WriteFields, RedrawMask };

void no_display(Editor& e, AfterNoDisplay after) {
    show_message(e, 11);
    writestruct(e, 2);
    error_pause(e);
    if (e.pc.dos_input_status()) (void)e.pc.dos_read_char();
    show_message(e, 0);
    set_field(e, 8, text(e, 4));
    set_field(e, 6, text(e, 19));
    if (after == AfterNoDisplay::RedrawMask) {
        setmaske(e);
        return;
    }
    writestruct(e, 2);
    writestruct(e, 6);
    writestruct(e, 8);
}

void pictogram_editing(Editor& e) {
    if (check_modifiers(e, 0) != 0) {
        beep(e);
        return;
    }
    link::enter_command_mode(e.link);
    if (key_of(e, e.state.current_key).lcd_type == 0) {
        no_display(e, AfterNoDisplay::WriteFields);
        return;
    }
    read_pictogram(e);
    read_string(e);
    select_key_command(e, level_key(e, e.state.current_level));
    pictogram_workbench(e);
    set_field(e, 8, text(e, 4));
    setmaske(e);
    press_key_command(e, level_key(e, e.state.current_level));
}

void string_editing(Editor& e) {
    if (check_modifiers(e, 0) != 0) {
        beep(e);
        return;
    }
    link::enter_command_mode(e.link);
    read_pictogram(e);
    read_string(e);
    send_pictograms(e, files_for(e).editing_plane_8, 8);
    if (string_workbench(e) == 1) {
        if (key_of(e, e.state.current_key).lcd_type != 0) pictogram_editing(e);
        else no_display(e, AfterNoDisplay::RedrawMask);
        return;
    }
    set_field(e, 8, text(e, 4));
    send_pictograms(e, files_for(e).after_plane_8, 8);
    setmaske(e);
}

// Asks at field 6 and puts its text back afterwards. Destructive questions start on "N".
bool confirm(Editor& e, int text_number) {
    auto const at = field_position(6);
    std::string const kept = e.masks[static_cast<std::size_t>(e.screen.mask_number)].fields[6];
    char answer = 0;
    format_value(e, 1, "N", 2, 0);
    char const yes = e.wording.yes_letter;
    for (;;) {
        int const result = prompt_field(e, at.column, at.row, 1, 2, text(e, text_number));
        answer = e.edit_buffer.empty() ? 0 : e.edit_buffer[0];
        if (result == edit_result::kCancelled) answer = 'N';
        if (answer == 'N' || answer == 'n' ||
            (result == edit_result::kConfirmed && (answer == yes || answer == static_cast<char>(yes - 0x20))))
            break;
    }
    set_field(e, 6, kept);
    writestruct(e, 6);
    return answer != 'N' && answer != 'n';
}

// Del: the current key's string and pictogram of the current level are emptied, in the work files only
// (the keyboard keeps what it holds until the work is transferred).
void clear_key(Editor& e) {
    if (check_modifiers(e, 0) != 0 || !confirm(e, kClearQuestion)) return;
    e.work.string_buffer.assign(kStringPositions, e.work.fill_character);
    append_string(e);
    if (key_of(e, e.state.current_key).lcd_type != 0) {
        e.pictogram_matrix.fill(0);
        append_pictogram(e);
    }
    e.state.work_loaded = true;
}

// F9: every key's string and pictogram of another level become those of the current level, in the work
// files only. The question is the target: a digit and Enter copies, ESC (or Up) does not. Keys that
// differ get a record; the others are left as they are.
void copy_level(Editor& e) {
    if (check_modifiers(e, 0) != 0) return;
    int const source = e.state.current_level;
    auto const at = field_position(6);
    std::string const kept = e.masks[static_cast<std::size_t>(e.screen.mask_number)].fields[6];
    int target = -1;
    format_value(e, 1, "", 3, (source + 1) % 4);
    for (;;) {
        int const result = prompt_field(e, at.column, at.row, 1, 3, text(e, kCopyQuestion));
        if (result == edit_result::kCancelled || result == edit_result::kUp) break;
        int const digit = e.edit_buffer.empty() ? -1 : e.edit_buffer[0] - '0';
        if (result == edit_result::kConfirmed && digit >= 0 && digit <= 3 && digit != source) {
            target = digit;
            break;
        }
        beep(e);
    }
    set_field(e, 6, kept);
    writestruct(e, 6);
    if (target < 0) return;

    int const saved_key = e.state.current_key;
    for (int k = 0; k < kKeyCount; ++k) {
        e.state.current_key = k;
        e.state.current_level = source;
        read_string(e);
        std::string const text_of_source = e.work.string_buffer;
        bool const has_display = key_of(e, k).lcd_type != 0;
        read_pictogram(e);
        auto const picture_of_source = e.pictogram_matrix;
        e.state.current_level = target;
        read_string(e);
        if (e.work.string_buffer != text_of_source) {
            e.work.string_buffer = text_of_source;
            append_string(e);
        }
        if (has_display) {
            read_pictogram(e);
            if (e.pictogram_matrix != picture_of_source) {
                e.pictogram_matrix = picture_of_source;
                append_pictogram(e);
            }
        }
    }
    e.state.current_level = source;
    e.state.current_key = saved_key;
    e.state.work_loaded = true;
}

void change_level(Editor& e, int level) {
    if (check_modifiers(e, 0) != 0) {
        beep(e);
        return;
    }
    link::enter_command_mode(e.link);
    select_key_command(e, level_key(e, e.state.current_level));
    e.state.current_level = level;
    press_key_command(e, level_key(e, level));
}

}  // namespace

int keyboard_picture(Editor& e) {
    int const saved_mask = e.screen.mask_number;
    e.screen.mask_number = kPictureMask;
    e.state.current_level = kStartLevel;
    BoardFiles const& files = files_for(e);
    send_strings(e, files.strings);
    send_assignments(e, files.entry_assignments);
    send_pictograms(e, files.entry_plane_8, 8);
    send_pictograms(e, files.entry_plane_10, 10);
    init_keyboard(e);
    press_key_command(e, level_key(e, e.state.current_level));
    set_field(e, 8, text(e, 4));
    setmaske(e);
    e.state.current_key = kStartKey;
    int previous = kStartKey;

    for (;;) {
        writestruct(e, 9);
        // A key's work that the disk could not take is held in memory: the picture says so until it
        // can be written.
        show_unwritten_notice(e);
        paint_key(e, previous, kPlain);
        paint_key(e, e.state.current_key, kHighlight);
        previous = e.state.current_key;
        int const c = get_key_plain(e);
        if (c == key::kEsc) {
            if (check_modifiers(e, 0) != 0) continue;
            break;
        }
        if (c != key::kExtended) {
            beep(e);
            continue;
        }
        int const scan = get_key_plain(e);
        auto const& here = key_of(e, e.state.current_key);
        auto move_to = [&](int neighbour) {
            if (neighbour > 0 && neighbour < kKeyCount) e.state.current_key = neighbour;
        };
        switch (scan) {
            case key::kRight: move_to(here.right); break;
            case key::kLeft: move_to(here.left); break;
            case key::kUp: move_to(here.up); break;
            case key::kDown: move_to(here.down); break;
            case 0x3B: string_editing(e); break;                                 // F1
            case 0x3C: pictogram_editing(e); break;                              // F2
            case 0x3D: change_level(e, (e.state.current_level + 1) % 4); break;  // F3
            case 0x3F:
            case 0x40:
            case 0x41:
            case 0x42: change_level(e, scan - 0x3F); break;  // F5..F8
            case key::kDel: clear_key(e); break;
            case 0x43:  // F9
                copy_level(e);
                break;
            default: beep(e); break;
        }
    }

    link::enter_command_mode(e.link);
    select_key_command(e, level_key(e, e.state.current_level));
    send_assignments(e, files.exit_assignments);
    send_pictograms(e, files.exit_plane_8, 8);
    e.screen.mask_number = saved_mask;
    return 0;
}

}  // namespace glyph::editor
