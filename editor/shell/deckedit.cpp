// DECKEDIT: the main program and run flow.
#include "editor/shell/deckedit.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "editor/shell/field_input.h"
#include "editor/shell/key_table.h"
#include "editor/shell/parameters.h"
#include "editor/shell/screen.h"
#include "link/command_builders.h"

namespace glyph::editor {

namespace {

using link::MachineClass;
namespace command = link::command;

// clang-format off
constexpr std::array<std::string_view, 8> kLayoutCodes = {"us", "uk", "fr", "gr", "it", "sp", "sf", "sg"};
// Same order as kLayoutCodes, because one index serves both tables and gives the layout number:
// "gr" and "GR" sit at index 3 and mean layout 4. A mixed spelling such as "Gr" matches neither.
constexpr std::array<std::string_view, 8> kLayoutCodesUpper = {"US", "UK", "FR", "GR", "IT", "SP", "SF", "SG"};
// The keyboard's layout letters by layout number 1..8 (sf and sg are not in alphabetical order).
constexpr std::array<char, 8> kLayoutLetters = {'L', 'M', 'N', 'O', 'P', 'Q', 'S', 'R'};
// Names without a path. delete_work_files walks this list, so a work file missing from it would
// outlive the editor.
constexpr std::array<std::string_view, 8> kWorkFiles = {
    "pdkt0.tmp", "pdkt1.tmp", "pdkt2.tmp", "pdkt3.tmp", "pdkt_0.tmp", "pdkt_1.tmp", "pdkt_2.tmp", "pdkt_3.tmp"};
// clang-format on

constexpr char kStartCommandFile[] = "dk_grup.neu";
constexpr int kLineFeedsAtStart = 24;
constexpr int kVersionMax = 8;
constexpr int kVersionPolls = 141;
constexpr int kPollWait = 40;
constexpr int kVersionCharWait = 20;
constexpr int kVersionGapWait = 60;
constexpr int kStartWait = 200;
constexpr int kPreambleWait = 200;
constexpr int kAcknowledgeRetryWait = 50;
constexpr int kXtRefreshWait = 100;
constexpr int kXtClosingWait = 250;
constexpr int kDirectoryField = 30;
constexpr int kBreakExitStatus = 1;
// Rows 13 and 21 of the identification table mark the variant of a model in the version answer.
constexpr int kVariantRowFirst = 13;
constexpr int kVariantRowSecond = 21;

// The key program the editor gives key 9 (not on board type 4): 1B 4B 09 0A 08 4D 10 0A 08 4D 16 0C 09 0D.
constexpr std::uint8_t kKey9Program[] = {0x08, 0x4D, 0x10, 0x0A, 0x08, 0x4D, 0x16, 0x0C, 0x09, 0x0D};

// Mask numbers go into screen.mask_number before setmaske is called.
constexpr int kMainMask = 1;
constexpr int kDriveMask = 5;
constexpr int kExitMask = 7;

// Layouts 1 to 4 map to groups 0 to 3, and every other number shares group 3, so layout 6 is
// looked up like layout 4.
int layout_group(int layout_number) { return layout_number >= 1 && layout_number <= 4 ? layout_number - 1 : 3; }

void blank_field(Editor& e, int n) { set_field(e, n, "@ "); }

// Reads a keystroke without waiting for one; nothing when none is there.
std::optional<std::uint8_t> poll_key(Editor& e) {
    if (!e.pc.dos_input_status()) return std::nullopt;
    return e.pc.dos_read_char();
}

// Asks until the user confirms X or A in either case. Leaving the field any other way only starts
// the next round, so on return the machine class is set to Xt or At.
void ask_machine_class(Editor& e) {
    show_message(e, 4);
    writestruct(e, 2);
    blank_field(e, 6);
    writestruct(e, 6);
    auto const at = field_position(6);
    for (;;) {
        format_value(e, 1, "X", 2, 0);
        int const result = prompt_field(e, at.column, at.row, 1, 2, text(e, 38));
        char const c = e.edit_buffer.empty() ? 0 : e.edit_buffer[0];
        if (result == edit_result::kConfirmed && (c == 'X' || c == 'x' || c == 'A' || c == 'a')) {
            e.link.machine_class = (c == 'A' || c == 'a') ? MachineClass::At : MachineClass::Xt;
            break;
        }
    }
    show_message(e, 0);
    blank_field(e, 6);
    writestruct(e, 6);
    writestruct(e, 2);
}

// Returns only with a usable configuration: a file that is not found or has a format error ends
// the program with status 1. The format error also shows the line number and the line itself.
void read_editor_machine_config(Editor& e) {
    set_field(e, 6, text(e, 6));
    writestruct(e, 6);
    link::MachineConfigResult const result = link::read_machine_config_file(e.link);
    if (result.status == link::ConfigStatus::NotFound) {
        show_message(e, 9);
        writestruct(e, 2);
        (void)e.pc.stdin_read_char();
        e.pc.exit_program(1);
    }
    if (result.status == link::ConfigStatus::FormatError) {
        curspos(e, 2, 23);
        e.pc.print("%s %d  ", message(e, 18).c_str(), result.line_number);
        e.pc.print("\n -> %s ", result.line.c_str());
        show_cursor(e);
        e.pc.exit_program(1);
    }
    // The two characters are "@ ", the same blank content that blank_field writes.
    set_field(e, 6, "\x40\x20");
    writestruct(e, 6);
}

// Trailing blanks off a directory; only blanks leave it empty.
std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Clears the break handler when the editor's run ends, whichever way it ends.
struct BreakHandlerGuard {
    pc::Pc& pc;
    // The handler set by run_editor captures the editor by reference, so it must not stay
    // installed once the run is over.
    ~BreakHandlerGuard() { pc.set_break_handler({}); }
};

}  // namespace

bool parse_command_line(Editor& e, std::vector<std::string> const& args) { return parse_command_line(e.state, args); }

// Parsing stores its results as it goes, so a scratch state takes them and is dropped. Sharing the
// parser keeps the host's early check and the editor's own check in step.
bool command_line_fits(std::vector<std::string> const& args) {
    EditorState scratch;
    return parse_command_line(scratch, args);
}

// Layout number 0 doubles as the mark of a usage error, and the result is false exactly when it is
// 0. No arguments give layout 1; "uk all" gives layout 2 with all keys; "uk xx" first finds layout
// 2, then the unknown second word sets it back to 0.
bool parse_command_line(EditorState& s, std::vector<std::string> const& args) {
    s.all_keys = false;
    s.layout_number = 0;
    if (args.size() > 2) return false;
    if ((args.size() == 1 && args[0] == "all") || (!args.empty() && args[0] == "ALL")) s.all_keys = true;
    if (args.empty() || s.all_keys) {
        s.layout_number = 1;
        s.layout_code = "us";
    } else {
        for (std::size_t i = 0; i < kLayoutCodes.size(); ++i) {
            if (args[0] == kLayoutCodes[i] || args[0] == kLayoutCodesUpper[i]) {
                s.layout_number = static_cast<int>(i) + 1;
                // Keeps the spelling the user typed, so layout_code may be "uk" or "UK" for the
                // same layout number.
                s.layout_code = args[0];
                break;
            }
        }
    }
    if (args.size() == 2) {
        if (args[1] == "all" || args[1] == "ALL") {
            s.all_keys = true;
        } else {
            s.layout_number = 0;
        }
    }
    return s.layout_number != 0;
}

// Never returns normally: each path ends in exit_program or in main_loop, which has no return. The
// order matters, since start_up finds the board type that the later steps branch on.
int run_editor(Editor& e, std::vector<std::string> const& args) {
    BreakHandlerGuard guard{e.pc};
    // Until the video mode is checked, whatever the editor shows goes to the screen the mode stands for.
    e.state.video_segment =
        e.pc.video_mode() % 10 == 7 ? pc::memory::kMonoVideoSegment : pc::memory::kColourVideoSegment;

    e.pc.dos_write(std::string(kLineFeedsAtStart, '\n'));
    hide_cursor(e);
    e.pc.set_break_handler([&e] { break_handler(e); });

    // Has to precede the command line check, because the usage message is built from texts 28 and
    // 29 of the wording.
    read_parameters(e);

    if (!parse_command_line(e, args)) {
        e.pc.print("\n\n%s:  'DECKEDIT (<%s>) (<ALL>)'\n", text(e, 29).c_str(), text(e, 28).c_str());
        show_cursor(e);
        e.pc.exit_program(1);
    }

    start_up(e);
    if (e.state.board_type == 4) board_preamble(e);
    delay(e, kStartWait);
    link::enter_command_mode(e.link);
    init_keyboard(e);
    if (e.state.board_type == 4) {
        wait_keyboard_and_set_layout(e);
        if (e.workbenches.send_command_file) e.workbenches.send_command_file(kStartCommandFile);
    }
    main_loop(e);
}

// Settles directory, display, machine class and keyboard in that order. A failure does not come
// back as a return value but ends the program.
int start_up(Editor& e) {
    auto& s = e.state;
    // The whole directory is kept: file names are built from it, and a host path is longer than DOS's.
    if (auto directory = e.pc.current_directory(0)) s.directory = *directory;
    // Drive 0 becomes "A", drive 2 becomes "C".
    s.drive_letter = std::string(1, static_cast<char>('A' + e.pc.current_drive()));

    // Modes 2 and 3 select display type 2 and the colour segment, mode 7 display type 1 and the
    // mono segment. Anything else is refused with message 5; the exit status is 0 for modes 0 and
    // 1, and 1 for the rest.
    int const mode = e.pc.video_mode() % 10;
    if (mode == 2 || mode == 3) {
        s.display_type = 2;
        s.video_segment = pc::memory::kColourVideoSegment;
    } else if (mode == 7) {
        s.display_type = 1;
        s.video_segment = pc::memory::kMonoVideoSegment;
    } else {
        e.pc.print("\n\n %s \n\n", message(e, 5).c_str());
        show_cursor(e);
        beep(e);
        e.pc.exit_program(mode == 0 || mode == 1 ? 0 : 1);
    }

    read_editor_machine_config(e);
    // Runs after the configuration file has been read, and the user is asked only if the class is
    // still Unknown after both.
    link::apply_model_byte(e.link);
    if (e.link.machine_class == MachineClass::Unknown) ask_machine_class(e);
    identify_keyboard(e);
    return 0;
}

// Finds the board type, the identification letter, the version text and the variant flag, then
// sets up the key table. Without a known board type the program ends here with status 0.
int identify_keyboard(Editor& e) {
    auto& s = e.state;
    // Keystrokes still waiting would otherwise be taken for the keyboard's answer.
    link::drain_keyboard(e.link);
    std::uint8_t const answer = link::identification_query(e.link);
    int const group = layout_group(s.layout_number);
    auto const code = answer == 0 ? std::nullopt : link::model_code(answer, group);
    int board = 0;
    if (code) {
        auto const c = static_cast<char>(*code);
        // The letter ranges do not overlap, so at most one test sets the board: 'c' gives 1, 'h'
        // gives 3, '8' gives 2, 'm' or 'v' gives 4. Other letters leave 0, which counts as not
        // identified.
        if (c >= 'a' && c <= 'e') board = 1;
        if (c >= 'f' && c <= 'j') board = 3;
        if (c >= '7' && c <= '9') board = 2;
        if ((c >= 'k' && c <= 'p') || c == 'v') board = 4;
    }
    if (board == 0) {
        show_message(e, 6);
        writestruct(e, 2);
        show_cursor(e);
        e.pc.exit_program(0);
    }
    s.board_type = board;
    // The code is present at this point, because board can leave 0 only where a code was found.
    s.identification_letter = static_cast<char>(*code);

    // The version answer: up to eight key presses.
    s.version_text.clear();
    link::drain_keyboard(e.link);
    link::send_sequence(e.link, command::version_query());
    bool arrived = false;
    // Gives up after 141 polls with a delay of 40 after each, 5640 in delay's units. The version
    // text then stays empty and variant false, and the run goes on.
    for (int poll = 0; poll < kVersionPolls; ++poll) {
        if (e.pc.dos_input_status()) {
            arrived = true;
            break;
        }
        delay(e, kPollWait);
    }
    if (arrived) {
        while (static_cast<int>(s.version_text.size()) < kVersionMax) {
            auto const c = poll_key(e);
            if (!c) break;
            s.version_text.push_back(static_cast<char>(*c));
            delay(e, kVersionCharWait);
            // The answer has no end mark here, so silence ends it: nothing after 20, nor after a
            // further 60, nor after another 60, 140 in all. A key arriving within that time
            // continues the text, up to eight characters.
            if (!e.pc.dos_input_status()) {
                delay(e, kVersionGapWait);
                if (!e.pc.dos_input_status()) delay(e, kVersionGapWait);
                if (!e.pc.dos_input_status()) break;
            }
        }
    }
    auto const& v = s.version_text;
    // Compares the characters as received, so it must run before the loop below replaces them with
    // model codes. The size test comes first because a short or missing answer has no second
    // character.
    s.variant = v.size() >= 2 &&
                static_cast<unsigned char>(v[0]) == link::identification_entry(kVariantRowFirst, group) &&
                static_cast<unsigned char>(v[1]) == link::identification_entry(kVariantRowSecond, group);
    // Translates in place; a character without a model code stays as it arrived.
    for (char& c : s.version_text) {
        if (auto mapped = link::model_code(static_cast<std::uint8_t>(c), group)) c = static_cast<char>(*mapped);
    }
    setup_key_table(e);
    return 0;
}

// Expects command mode, which run_editor enters just before. Key 9 gets its program only when the
// board type is not 4, and machines of class Xt get extra delays after the refresh and after the
// closing command.
int init_keyboard(Editor& e) {
    using command::register_write;
    // Both BIOS shift flag bytes are zeroed, so a Shift, Ctrl, Alt or lock state recorded earlier
    // no longer affects the editor's keys.
    e.pc.poke(pc::memory::kBiosDataSegment, pc::memory::kShiftFlags, 0);
    e.pc.poke(pc::memory::kBiosDataSegment, pc::memory::kShiftFlags2, 0);
    link::send_sequence(e.link, register_write(link::Control::Register, 0x16, 0x00));
    link::send_sequence(e.link, register_write(link::Control::Register, 0x18, 0x01));
    link::send_sequence(e.link, register_write(link::Control::Register, 0x10, 0x00));
    link::send_sequence(e.link, register_write(link::Control::Register, 0x17, 0x01));
    if (e.state.board_type != 4) {
        link::send_sequence(e.link, command::key_program(0x09, kKey9Program));
        link::acknowledgement_wait(e.link);
        link::send_sequence(e.link, command::refresh());
        if (e.link.machine_class == MachineClass::Xt) delay(e, kXtRefreshWait);
    }
    link::send_closing_command(e.link);
    if (e.link.machine_class == MachineClass::Xt) delay(e, kXtClosingWait);
    link::acknowledgement_wait(e.link);
    return 0;
}

// Goes on only once acknowledgement_wait returns 1, with a delay of 50 between tries. The layout
// is then sent just for identification letters 'k' and 'o': layout 7 ("sf") sends 'S', layout 8
// ("sg") sends 'R'.
int wait_keyboard_and_set_layout(Editor& e) {
    while (link::acknowledgement_wait(e.link) != 1) delay(e, kAcknowledgeRetryWait);
    int const n = e.state.layout_number;
    char const letter = e.state.identification_letter;
    if (n >= 1 && n <= 8 && (letter == 'k' || letter == 'o')) {
        auto const layout_letter = static_cast<std::uint8_t>(kLayoutLetters[static_cast<std::size_t>(n - 1)]);
        link::send_sequence(e.link, command::layout_prefix() + command::layout_selection(layout_letter));
    }
    return 0;
}

int board_preamble(Editor& e) {
    link::send_sequence(e.link, command::board_reset());
    delay(e, kPreambleWait);
    return 0;
}

// The results of the deletions are ignored, since usually not all of these files exist. The
// records held in memory must go too, or they would be written out later into files that were
// meant to be gone.
int delete_work_files(Editor& e) {
    for (auto name : kWorkFiles) (void)e.pc.delete_file(name);
    e.work.unwritten.clear();
    e.state.pictogram_file_name = "?      ";
    e.state.string_file_name = "?      ";
    return 0;
}

// Sets mask and fields anew on each pass, because the action just finished may have left others
// behind. It ends only through exit_program, called somewhere below it.
void main_loop(Editor& e) {
    auto& w = e.workbenches;
    for (;;) {
        e.screen.mask_number = kMainMask;
        set_field(e, 6, text(e, 19));
        set_field(e, 8, text(e, 9));
        setmaske(e);
        int choice = menu_select(e, e.state.main_menu_selection);
        e.state.main_menu_selection = choice;
        // Status 1 after the menu leads to the exit menu whatever item was selected. The selection
        // was stored beforehand, so the menu comes back on the user's item and not on item 6.
        if (e.screen.status == 1) choice = 6;
        set_field(e, 6, " ");
        writestruct(e, 6);
        switch (choice) {
            case 0: help_menu(e); break;
            case 1:
                if (w.read_back) w.read_back();
                break;
            case 2:
                if (w.load_file_pair) w.load_file_pair();
                break;
            case 3:
                // Items 3 and 4 open the same picture and differ in the work files: item 3 keeps
                // them, and transfers them first if a pictogram is loaded, while item 4 deletes
                // them to begin empty.
                if (w.keyboard_picture) {
                    clear_work_area(e);
                    if (e.state.pictogram_loaded && w.send_work_files) w.send_work_files(1);
                    w.keyboard_picture();
                }
                break;
            case 4:
                if (w.keyboard_picture) {
                    clear_work_area(e);
                    delete_work_files(e);
                    w.keyboard_picture();
                }
                break;
            case 5: drive_form(e); break;
            case 6: exit_menu(e); break;
            default: break;
        }
    }
}

// Item 0 or status 1 returns to the main menu, item 1 quits, and other items show the menu again.
// A failed save also comes back to this menu, with the work files still in place.
int exit_menu(Editor& e) {
    int selection = 0;
    for (;;) {
        e.screen.mask_number = kExitMask;
        set_field(e, 6, text(e, 19));
        set_field(e, 8, text(e, 1));
        setmaske(e);
        int const item = menu_select(e, selection);
        if (item == 0 || e.screen.status == 1) return 0;
        if (item != 1) continue;
        // Board type 4 is reset and given its layout before the questions, so a transfer chosen
        // there reaches the keyboard after the reset.
        if (e.state.board_type == 4) {
            board_preamble(e);
            delay(e, kPreambleWait);
            wait_keyboard_and_set_layout(e);
        }
        if (save_questions(e) == -1) continue;
        clear_screen(e);
        show_cursor(e);
        // From here on a break no longer starts break_handler, which would run a second shutdown
        // in the middle of this one.
        e.pc.set_break_handler({});
        // Comes after save_questions, which reads its work from before this point: once the files
        // are deleted, work the user declined to save is gone.
        delete_work_files(e);
        link::leave_command_mode(e.link);
        e.pc.exit_program(0);
    }
}

// Returns -1 only when saving was wanted and failed, which makes exit_menu stay; declining both
// questions returns 0. Just 'N' and 'n' count as no, any other answer as yes.
int save_questions(Editor& e) {
    if (!e.state.work_loaded) return 0;
    blank_field(e, 6);
    blank_field(e, 8);
    writestruct(e, 6);
    writestruct(e, 8);
    clear_work_area(e);
    auto is_no = [](char c) { return c == 'N' || c == 'n'; };
    char const transfer = ask_yes_no(e, text(e, 34));
    blank_field(e, 6);
    writestruct(e, 6);
    if (!is_no(transfer) && e.workbenches.send_work_files) e.workbenches.send_work_files(-1);
    blank_field(e, 6);
    writestruct(e, 6);
    char const save = ask_yes_no(e, text(e, 33));
    blank_field(e, 6);
    writestruct(e, 6);
    if (!is_no(save) && e.workbenches.save_work && e.workbenches.save_work() == -1) return -1;
    return 0;
}

// Moves between two fields: Enter or Down leads from the drive to the directory, Up leads back.
// Enter on the directory or a cancel on either field ends the form. The edit buffer is taken over
// before the result is examined, so a cancel does not restore the earlier values.
int drive_form(Editor& e) {
    auto& s = e.state;
    int const saved_mask = e.screen.mask_number;
    e.screen.mask_number = kDriveMask;
    set_field(e, 8, text(e, 1));
    setmaske(e);
    auto const anchor = field_position(5);
    int const column = anchor.column;
    int const drive_row = anchor.row + 5;
    int const directory_row = anchor.row + 7;
    show_prompt_field(e, column, drive_row, 1, s.drive_letter, 2, 0, text(e, 26));
    show_prompt_field(e, column, directory_row, kDirectoryField, s.directory, 2, 0, text(e, 27));

    // A directory longer than the field stays whole unless the user changes what the field shows.
    auto shown_directory = [&] {
        // Builds the text as the field holds it, cut or padded to exactly 30 characters, so that
        // it can be compared with the edit buffer.
        std::string shown = s.directory.substr(0, kDirectoryField);
        shown.resize(kDirectoryField, ' ');
        return shown;
    };
    bool on_drive = true;
    for (;;) {
        if (on_drive) {
            format_value(e, 1, s.drive_letter, 2, 0);
            int const result = prompt_field(e, column, drive_row, 1, 4, text(e, 26));
            s.drive_letter = e.edit_buffer.substr(0, 1);
            if (result == edit_result::kConfirmed || result == edit_result::kDown) on_drive = false;
            else if (result == edit_result::kCancelled) break;
        } else {
            format_value(e, kDirectoryField, s.directory, 2, 0);
            int const result = prompt_field(e, column, directory_row, kDirectoryField, 4, text(e, 27));
            // With a path of 50 characters the field shows the first 30. If those come back
            // unchanged, all 50 are kept; if one is edited, the 30 in the buffer replace the whole
            // path.
            if (e.edit_buffer != shown_directory()) s.directory = e.edit_buffer;
            if (result == edit_result::kUp) on_drive = true;
            else if (result == edit_result::kConfirmed || result == edit_result::kCancelled) break;
        }
    }
    // An edited directory carries the padding of the field, and file names are built from this
    // string.
    s.directory = trim_right(s.directory);
    e.screen.mask_number = saved_mask;
    return 0;
}

// Shuts down without questions, so unsaved work is lost along with the work files. The standard
// programming has to be sent before leave_command_mode, and the process ends with status 1.
void break_handler(Editor& e) {
    clear_screen(e);
    show_cursor(e);
    e.pc.set_cursor_shape(8, 11);
    // Cleared before the longer steps, so that a second break does not enter this routine again.
    e.pc.set_break_handler({});
    // The keyboard takes its standard programming only in command mode; a break while a key was awaited
    // finds it outside.
    if (!e.link.command_mode) link::enter_command_mode(e.link);
    if (e.workbenches.restore_standard_programming) e.workbenches.restore_standard_programming();
    delete_work_files(e);
    clear_screen(e);
    link::leave_command_mode(e.link);
    e.pc.exit_program(kBreakExitStatus);
}

}  // namespace glyph::editor
