// Reading the keyboard's strings back.
//
// The keyboard types a stored string as ordinary keystrokes through the PC's keyboard driver, so what
// arrives is characters and scan codes, not key numbers. Characters the PC's layout can type stay
// characters; function and cursor keys go back to their key numbers by the scan-code table of the board
// type; what cannot be typed directly becomes Alt and the digits of its code on the numeric pad.
#include "editor/workbench/read_back.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "editor/shell/deckedit.h"
#include "editor/shell/field_input.h"
#include "editor/shell/screen.h"
#include "editor/workbench/loading.h"
#include "editor/workbench/saving.h"
#include "editor/workbench/work_files.h"
#include "link/command_builders.h"

namespace glyph::editor {

namespace {

constexpr int kReadBackMask = 2;
constexpr int kNameLength = 7;
constexpr int kNameClass = 4;
constexpr std::size_t kOutputMax = 260;
constexpr int kScanBase = 0x32;
constexpr int kScanEnd = 0x72;

// Key codes by scan code from 0x32: 0..127 the key, 128..255 Shift and key - 128, -1..-127 Ctrl and
// key -v, -128 and below Alt and key -v - 128; 0 no entry.
using ScanTable = std::array<std::int16_t, kScanEnd - kScanBase>;

constexpr ScanTable make_scan_table(bool narrow_family, bool block_keys_shifted) {
    ScanTable t{};
    int const f = narrow_family ? 116 : 94;
    for (int i = 0; i < 10; ++i) {
        t[static_cast<std::size_t>(0x3B + i - kScanBase)] = static_cast<std::int16_t>(f + i);
        t[static_cast<std::size_t>(0x54 + i - kScanBase)] = static_cast<std::int16_t>(222 + i);
        t[static_cast<std::size_t>(0x5E + i - kScanBase)] = static_cast<std::int16_t>(-(f + i));
        t[static_cast<std::size_t>(0x68 + i - kScanBase)] = static_cast<std::int16_t>(-(f + i) - 128);
    }
    // clang-format off
    constexpr int kCursorScans[10]  = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
    constexpr int kBoards12[10]     = {62,   71,   63,   73,   75,   65,   74,   66,   61,   64};
    constexpr int kBoards34[10]     = {65,   71,   66,   73,   75,   68,   74,   69,   64,   67};
    // clang-format on
    for (int i = 0; i < 10; ++i) {
        t[static_cast<std::size_t>(kCursorScans[i] - kScanBase)] =
            static_cast<std::int16_t>(block_keys_shifted ? kBoards34[i] : kBoards12[i]);
    }
    return t;
}

// Indexed by board type 0..4 (0 and 1 alike).
constexpr std::array<ScanTable, 5> kScanTables = {make_scan_table(true, false), make_scan_table(true, false),
                                                  make_scan_table(false, false), make_scan_table(true, true),
                                                  make_scan_table(false, true)};

// What each layout (1 us .. 8 sg) cannot type directly among 0x21..0x7E, and so is written with Alt and
// the keypad. Besides the characters the layout has no plain key for, these are the ones the transfer's
// translation tables would type as something else under the PC's driver of that layout: on gr the grave
// accent (a dead key), on sp the punctuation the table places as on a US keyboard, on sf and sg the
// quote and the grave accent (dead keys). Written as themselves they would not come back as typed.
// clang-format off
constexpr char const* kNotTypeable[9] = {
    "\\|", "\\|", "\\|", "@[\\]`{|}~", "[\\]`{|}~", "[\\]`{|}~", "'@[\\]^`{|}~!\"&()*+-/:;=?_",
    "#@[\\]{|}~\"`", "#@[\\]{|}~\"`"};
// The numeric-pad keys of the digits 0..9.
constexpr int kPadKeys[10] = {92, 88, 89, 90, 84, 85, 86, 80, 81, 82};
// clang-format on

bool typeable(int layout, unsigned char c) {
    if (c < 0x21 || c > 0x7E) return false;
    char const* excluded = kNotTypeable[layout >= 1 && layout <= 8 ? layout : 0];
    return std::strchr(excluded, static_cast<char>(c)) == nullptr;
}

// A key code: "^" and the key's number in three digits ("^042"). A read-back of a full keyboard writes
// some hundred thousand of them.
void append_code(std::string& out, int key_number) {
    auto const n = static_cast<unsigned>(key_number & 0xFF);
    char const text[4] = {'^', static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                          static_cast<char>('0' + n % 10)};
    out.append(text, sizeof text);
}

// A key code between two others ("^042", the key, "^170": the key with Shift held).
void append_held(std::string& out, char const* press, int key_number, char const* release) {
    out += press;
    append_code(out, key_number);
    out += release;
}

// Alt held while the character's decimal code is typed on the numeric pad: every layout delivers it.
void append_alt_form(std::string& out, unsigned char b) {
    out += "^057";
    if (b >= 100) append_code(out, kPadKeys[b / 100]);
    if (b >= 10) append_code(out, kPadKeys[b / 10 % 10]);
    append_code(out, kPadKeys[b % 10]);
    out += "^185";
}

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

}  // namespace

std::string convert_answer_text(Editor const& e, std::span<const std::uint8_t> bytes) {
    std::string out;
    int const board = e.state.board_type >= 0 && e.state.board_type <= 4 ? e.state.board_type : 0;
    int const layout = e.state.layout_number;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned char const b = bytes[i];
        if (b == 0) {
            if (++i >= bytes.size()) break;
            int const scan = bytes[i];
            int const v =
                scan >= kScanBase && scan < kScanEnd
                    ? kScanTables[static_cast<std::size_t>(board)][static_cast<std::size_t>(scan - kScanBase)]
                    : 0;
            // A scan code without an entry stands for no key the keyboard has: it gives nothing.
            if (v == 0) continue;
            if (v >= 128) append_held(out, "^042", v - 128, "^170");
            else if (v > 0) append_code(out, v);
            else if (v > -128) append_held(out, "^056", -v, "^184");
            else append_held(out, "^057", -v - 128, "^185");
        } else if (b == 0x20) {
            out += ' ';
        } else if (b == 0x1B) {
            out += "^001";
        } else if (b == 0x0D) {
            out += "^028";
        } else if (b == 0x08) {
            out += "^014";  // Backspace, as key-code entry writes it
        } else if (b == 0x09) {
            out += "^015";  // Tab
        } else if (b == 0x0A) {
            out += "^056^028^184";  // Ctrl + Enter
        } else if (b <= 0x1A) {
            // Ctrl + the letter: the transfer types the letter with the layout's own key.
            out += "^056";
            out += static_cast<char>(b + 0x60);
            out += "^184";
        } else if (b < 0x20) {
            append_alt_form(out, b);  // Ctrl with a key that differs between the layouts
        } else if (b == '^' && typeable(layout, b) && !(i + 1 < bytes.size() && is_digit(bytes[i + 1]))) {
            // A caret stands for itself unless a digit follows (that would make a key code).
            out += '^';
        } else if (typeable(layout, b) && b != '^') {
            out += static_cast<char>(b);
        } else {
            append_alt_form(out, b);
        }
    }
    if (out.size() > kOutputMax) out.resize(kOutputMax);
    return out;
}

void convert_answer(Editor& e, std::span<const std::uint8_t> bytes) {
    std::string const text = convert_answer_text(e, bytes);
    e.work.string_buffer.assign(kStringPositions, e.work.fill_character);
    e.work.string_buffer.replace(0, text.size(), text);
    append_string(e);
}

std::optional<std::vector<std::uint8_t>> read_back_key(Editor& e, int level, int key) {
    using link::command::low_byte;
    using link::command::register_write;
    link::AnswerBuffer answer_words{};
    link::send_sequence(e.link, register_write(link::Register::TypeKey, low_byte(key)));
    link::send_sequence(e.link, register_write(link::Register::TypeLevel, low_byte(level)));
    delay(e, 10);
    link::send_sequence(e.link, link::command::type_string());
    int const taken = std::min(link::read_answer(e.link, answer_words), static_cast<int>(answer_words.size()) - 1);
    if (taken <= 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < taken; ++i) {
        auto const word = answer_words[static_cast<std::size_t>(i)];
        bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
        if ((word & 0xFF) == 0) bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    // The keyboard ends every string with a keystroke of its own: the last byte is not part of it.
    bytes.pop_back();
    return bytes;
}

int read_back(Editor& e) {
    int const saved_mask = e.screen.mask_number;
    e.screen.mask_number = kReadBackMask;
    setmaske(e);
    auto const anchor = field_position(5);
    auto show_information = [&](int first, int last) {
        for (int n = first; n <= last; ++n) {
            curspos(e, anchor.column + 1, anchor.row + n);
            put_text(e, 0, 73, e.wording.information_lines[static_cast<std::size_t>(n)]);
        }
    };
    if (e.state.board_type == 4) {
        show_information(6, 8);
        set_field(e, 6, text(e, 31));
        writestruct(e, 6);
        get_key(e);
        set_field(e, 6, "@");
        e.screen.mask_number = saved_mask;
        return 0;
    }
    show_information(1, 5);
    char const answer = ask_yes_no(e, text(e, 53));
    set_field(e, 6, "@");
    writestruct(e, 6);
    if (answer != 'N' && answer != 'n') {
        e.screen.mask_number = saved_mask;
        return 0;
    }

    set_field(e, 6, text(e, 25));
    setmaske(e);
    delete_work_files(e);
    int const saved_level = e.state.current_level;
    int const saved_key = e.state.current_key;
    for (int level = 0; level < 4; ++level) {
        for (int k = 0; k < kKeyCount; ++k) {
            if (!e.state.all_keys && e.key_table.keys[static_cast<std::size_t>(k)].lcd_type == 0) continue;
            char number[16];
            std::snprintf(number, sizeof number, " %3.d", k);
            set_field(e, 8, text(e, 10) + " " + text(e, 11 + level) + " " + text(e, 7) + number);
            writestruct(e, 8);
            auto const bytes = read_back_key(e, level, k);
            if (!bytes) continue;
            e.state.work_loaded = true;
            e.state.current_level = level;
            e.state.current_key = k;
            convert_answer(e, *bytes);
        }
    }

    std::string const path = directory_path(e);
    set_field(e, 6, " ");
    set_field(e, 8, " ");
    set_field(e, 4, text(e, 21) + " " + path);
    writestruct(e, 4);
    writestruct(e, 6);
    writestruct(e, 8);
    file_chooser(e, path + "P*.STR", 1);
    auto const at = field_position(6);
    std::string name;
    for (;;) {
        format_value(e, kNameLength, name, 2, 0);
        int const result = prompt_field(e, at.column, at.row, kNameLength, kNameClass, text(e, 15));
        if (result == edit_result::kUp || result == edit_result::kCancelled) {
            e.screen.mask_number = saved_mask;
            return 0;
        }
        std::string typed = e.edit_buffer;
        auto const end = typed.find_last_not_of(' ');
        name = end == std::string::npos ? std::string() : typed.substr(0, end + 1);
        if (result == edit_result::kConfirmed && is_plain_name(name)) break;
        beep(e);
    }
    e.state.string_file_name = name;
    e.state.pictogram_file_name = name;
    load_pair_pictograms(e);
    set_field(e, 6, " ");
    writestruct(e, 6);
    e.state.current_level = saved_level;
    e.state.current_key = saved_key;
    e.screen.mask_number = saved_mask;
    e.state.work_loaded = true;
    return 0;
}

}  // namespace glyph::editor
