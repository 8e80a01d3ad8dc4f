// The editor's program-wide state: one instance per run of DECKEDIT, passed to every routine.
//
// The editor state (board type, identification, layout, drive and directory, current key and level),
// the screen state (current mask, message, status word, write offset, attribute), the wording read from
// deckedit.par, the mask table, the key table, the help topic held, the edit buffer and the file list of
// the line editor, and the off-screen buffer of the frames all live here, so that every test can run the
// editor on a fresh PC with a fresh state and nothing leaks between runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/link.h"
#include "pc/pc.h"

namespace glyph::editor {

// ---- key table ---------------------------------------------------------------------------------

constexpr int kKeyCount = 128;

struct KeyRecord {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;             // the key's box on the screen, 1-based
    std::int16_t left = -1, right = -1, up = -1, down = -1;  // neighbouring keys, -1 for none
    std::int16_t label_width = 0;                            // cells for the name inside the box
    std::string name;                                        // at most 5 characters
    std::uint8_t lcd_type = 0;                               // 0 none, 1 narrow 8 x 12, 2 wide 20 x 8
};

// A stretch of line the keyboard picture removes again (x1, y1, x2, y2; all zero: unused).
using EraseSegment = std::array<std::int16_t, 4>;

struct KeyTable {
    std::array<KeyRecord, kKeyCount> keys;
    std::array<EraseSegment, 5> erase_segments{};
};

// ---- masks and wording -------------------------------------------------------------------------

constexpr int kMaskCount = 15;
constexpr int kFieldCount = 10;  // fields 0..9, field 0 unused
constexpr int kMenuSlots = 10;   // at most 9 items; the slot after the last stays 0
constexpr std::size_t kFieldSlot = 63;
constexpr std::size_t kItemTextSlot = 300;

struct Mask {
    std::array<std::string, kFieldCount> fields;  // each at most kFieldSlot - 1 characters
    std::string items;                            // the menu's item text, at most kItemTextSlot - 1
    std::array<std::int16_t, kMenuSlots> hot_keys{};
    std::array<std::int16_t, kMenuSlots> columns{};
    std::array<std::int16_t, kMenuSlots> rows{};
    std::array<std::int16_t, kMenuSlots> lengths{};
};

// Table sizes of deckedit.par, in reading order, with the slot size of each entry (terminator included).
constexpr int kHeaderLines = 9;
constexpr std::size_t kHeaderSlot = 80;
constexpr int kMessages = 20;
constexpr std::size_t kMessageSlot = 50;
constexpr std::size_t kMaskTextSlot = 63;
constexpr int kInformationLines = 8;
constexpr std::size_t kInformationSlot = 75;
constexpr int kTexts = 57;
constexpr std::size_t kTextSlot = 70;

// The wording of the image import (Ctrl-O of the pictogram editor), after text 57 of the parameter file.
// These entries may be missing (a parameter file from before them): the English ones stand in then.
enum ImportText : std::uint8_t {
    kImportTooLarge = 1,  // messages (slot as a message's)
    kImportDamaged,
    kImportNotAnImage,
    kImportKeys,   // the keys of the options (help line 1)
    kImportWords,  // the words of the options line, separated by commas (help line 2)
    kImportTexts = kImportWords
};
inline constexpr char const* kImportTextDefaults[kImportTexts + 1] = {
    "",
    "&^ Image too large (4096 x 4096 at most)",
    "&^ Image file damaged or cut short",
    "&^ Not an image: PNG, PBM, PGM or PPM",
    "+/-: threshold  A: auto  D: dither  I: invert  F: fill  Enter ESC",
    "Threshold,auto,no dither,error diffusion,ordered 4x4,inverted,fitted,filled",
};

struct Wording {
    std::array<std::string, kHeaderLines + 1> header_lines;  // slot 0 unused
    std::array<std::string, kMessages + 1> messages;
    std::array<std::string, kInformationLines + 1> information_lines;
    std::array<std::string, kTexts + 1> texts;
    std::array<std::string, kImportTexts + 1> import_texts{
        kImportTextDefaults[0], kImportTextDefaults[1], kImportTextDefaults[2],
        kImportTextDefaults[3], kImportTextDefaults[4], kImportTextDefaults[5]};
    char yes_letter = 0;
};

// ---- help --------------------------------------------------------------------------------------

constexpr int kHelpLines = 75;
constexpr std::size_t kHelpLineSlot = 127;

struct HelpState {
    std::array<std::string, kHelpLines> lines;
    int topic_held = 0;  // 0: none
    int line_count = 0;
};

// ---- screen ------------------------------------------------------------------------------------

struct ScreenState {
    int mask_number = 1;
    int message_number = 0;
    int status = 0;  // the status word shared by menus and file readers
    int header_mode = 0;
    int screen_kind_shown = 0;  // 0 at start, then 1, 2 or 3
    int write_offset = 0;       // byte offset of the next cell in video memory
    std::uint8_t attribute = 7;
    int highlighted_item = -1;
    std::uint8_t line_style = 1;  // the line set of the last box drawn into the frame buffer
};

// The frames' off-screen buffer: columns 0..81 and rows 0..26, the outer ring a margin never shown.
constexpr int kBufferColumns = 82;
constexpr int kBufferRows = 27;
using FrameBuffer = std::array<std::array<std::int16_t, kBufferColumns>, kBufferRows>;

// ---- line editor and file list -----------------------------------------------------------------

constexpr std::size_t kEditBufferSlot = 127;
constexpr int kFileNameSlots = 45;

struct FileList {
    std::vector<std::string> names;
    bool as_stored = false;  // whole names, written without inline codes (the image chooser)
    int previous_column = -1;
    int previous_row = -1;
};

// ---- the editor state proper -------------------------------------------------------------------

struct EditorState {
    int board_type = 0;
    char identification_letter = 0;
    std::string version_text;
    bool variant = false;
    int layout_number = 0;
    std::string layout_code;
    bool all_keys = false;
    int display_type = 0;
    std::uint16_t video_segment = 0;
    std::string drive_letter = "A";
    std::string directory;  // without drive and leading backslash, the whole host path kept
    int main_menu_selection = 0;
    int help_menu_selection = 0;
    int current_key = 1;
    int current_level = 0;
    bool work_loaded = false;
    bool pictogram_loaded = false;
    std::string string_file_name = "?       .str";
    std::string pictogram_file_name = "?       .lcd";
};

// ---- the workbenches' buffers ------------------------------------------------------------------

constexpr std::size_t kStringPositions = 260;  // positions of a key's string
constexpr int kMatrixRows = 12;
constexpr int kMatrixColumns = 20;  // the row stride for both display kinds

struct WorkBuffers {
    // The current key's string: always kStringPositions characters, the fill character where empty.
    std::string string_buffer = std::string(kStringPositions, '\x01');
    // The copy buffer of the pictogram editor: a matrix and a string, empty at start.
    std::array<std::uint8_t, kMatrixRows * kMatrixColumns> copy_matrix{};
    std::string copy_string = std::string(kStringPositions, '\x01');
    char fill_character = '\x01';
    char preview_filler = static_cast<char>(0xFA);
    // Work-file records that could not be written (a full disk), by work file name in lower case: held
    // here, read as the end of their file by every reader, and written out with the next record that
    // can be. Dropped with the work files (delete_work_files) and by a load that replaces the file.
    std::map<std::string, std::string> unwritten;
};

// What the workbenches add to the shell: the actions of the main menu's items 1 to 4, the transfer
// and save steps of quitting, the start-up command file of board type 4 and the standard programming
// sent back at Ctrl-Break, installed at start-up (install_workbenches, editor/workbench/). The shell
// reaches the workbenches only through these; they build on the shell. A hook left empty does nothing.
struct Workbenches {
    std::function<void()> read_back;         // main menu item 1
    std::function<void()> load_file_pair;    // item 2
    std::function<void()> keyboard_picture;  // items 3 and 4, after their preparations
    std::function<void(int mode)> send_work_files;
    std::function<int()> save_work;  // -1 when saving failed
    std::function<int(std::string_view name)> send_command_file;
    std::function<void()> restore_standard_programming;
};

struct Editor {
    Editor(pc::Pc& pc_ref) : pc(pc_ref), link{pc_ref, link::Client::Deckedit} {}

    pc::Pc& pc;
    link::Link link;
    EditorState state;
    ScreenState screen;
    Wording wording;
    std::array<Mask, kMaskCount + 1> masks;  // mask 0 unused
    KeyTable key_table;
    HelpState help;
    FrameBuffer frame{};
    std::string edit_buffer;
    FileList files;
    // The pictogram matrix the transfers read their data bytes from (raw bytes at its start).
    std::array<std::uint8_t, 240> pictogram_matrix{};
    WorkBuffers work;
    Workbenches workbenches;
};

// A text of the wording by number; out-of-range numbers read as empty.
std::string const& text(Editor const& e, int n);
std::string const& message(Editor const& e, int n);

}  // namespace glyph::editor
