// The key table of the Glyph-Deck: scan codes, identification keys, displays and the keyboard's picture.
//
// Sources: scan code set 1 of the 102-key PC keyboard (reference/pc-hardware.md, "Scan code set 1",
// after Brouwer, scancodes-1); the places, legends and display types of the keys are the keyboard's own
// picture as the editor's key table draws it.
#include "device/key_table.h"

#include <algorithm>

namespace glyph::device {

namespace {

constexpr ScanCode N(std::uint8_t make) { return ScanCode{make, false}; }
constexpr ScanCode E(std::uint8_t make) { return ScanCode{make, true}; }
constexpr ScanCode kNone{};

// Keys 1..60 and 80..93 send the same codes on every model. The main block is the 102-key keyboard's:
// key 29 is Caps Lock (left of A), key 41 the key left of Enter on the A row (0x2B), key 43 the ISO key
// between left Shift and Z (0x56), key 55 the XT's "PrtSc *" key right of right Shift (0x37), keys 56 and
// 57 left Ctrl and Alt, 59 and 60 right Alt and Ctrl. Keys 61..79 and 94..127 are filled per family below.
// clang-format off
constexpr std::array<ScanCode, 128> kCommon = {
    kNone,   N(0x01), N(0x02), N(0x03), N(0x04), N(0x05), N(0x06), N(0x07), N(0x08), N(0x09), N(0x0A), N(0x0B), N(0x0C), N(0x0D), N(0x0E), N(0x0F),  // 0
    N(0x10), N(0x11), N(0x12), N(0x13), N(0x14), N(0x15), N(0x16), N(0x17), N(0x18), N(0x19), N(0x1A), N(0x1B), N(0x1C), N(0x3A), N(0x1E), N(0x1F),  // 16
    N(0x20), N(0x21), N(0x22), N(0x23), N(0x24), N(0x25), N(0x26), N(0x27), N(0x28), N(0x2B), N(0x2A), N(0x56), N(0x2C), N(0x2D), N(0x2E), N(0x2F),  // 32
    N(0x30), N(0x31), N(0x32), N(0x33), N(0x34), N(0x35), N(0x36), N(0x37), N(0x1D), N(0x38), N(0x39), E(0x38), E(0x1D), kNone,   kNone,   kNone,    // 48
    kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,    // 64
    N(0x47), N(0x48), N(0x49), N(0x4A), N(0x4B), N(0x4C), N(0x4D), N(0x4E), N(0x4F), N(0x50), N(0x51), E(0x1C), N(0x52), N(0x53), kNone,   kNone,    // 80
    kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,    // 96
    kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,   kNone,    // 112
};

// Keys 61..79 on board types 1 and 2: the 101-key editing block (Ins Home PgUp / Del End PgDn, a row of
// three free keys, the inverted-T cursor keys with two free keys beside Up), then PrtSc, the key that
// types ` under us (0x29), Num Lock and Scroll Lock.
constexpr std::array<ScanCode, 19> kEditingStandard = {
    E(0x52), E(0x47), E(0x49), E(0x53), E(0x4F), E(0x51), kNone, kNone, kNone,   // 61..69
    kNone, E(0x48), kNone, E(0x4B), E(0x50), E(0x4D),                           // 70..75
    E(0x37), N(0x29), N(0x45), N(0x46),                                         // 76..79
};

// Keys 61..79 on board types 3 and 4: PrtSc, Scroll Lock and Break above the editing block, the block
// itself one row lower, then Num Lock, the 0x29 key, keypad / and keypad *.
constexpr std::array<ScanCode, 19> kEditingMf = {
    E(0x37), N(0x46), E(0x46), E(0x52), E(0x47), E(0x49), E(0x53), E(0x4F), E(0x51),  // 61..69
    kNone, E(0x48), kNone, E(0x4B), E(0x50), E(0x4D),                                 // 70..75
    N(0x45), N(0x29), E(0x35), N(0x37),                                               // 76..79
};

constexpr std::array<std::uint8_t, 12> kFunctionKeys = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};

// The identification table's rows (0..28) as keys: the digit row, then the letter keys a b c e d f g h
// i j k m l o n p v, then the 0x2B key (# or \ or *) and the key right of P ([ or ^).
constexpr std::array<std::uint8_t, 29> kRowKeys = {
    2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    30, 48, 46, 18, 32, 33, 34, 35, 23, 36, 37, 50, 38, 24, 49, 25, 47, 41, 26,
};
// The model code of each row (the table's group 3); row 28's entry matches no answer.
constexpr std::array<char, 29> kRowCodes = {
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',
    'a', 'b', 'c', 'e', 'd', 'f', 'g', 'h', 'i', 'j', 'k', 'm', 'l', 'o', 'n', 'p', 'v', '#', 0,
};

// What a US keyboard types unshifted on keys 1..58 (0: nothing printable), for version characters that
// are not model codes.
constexpr char kUsUnshiftedText[] =
    "\0\0" "1234567890-=\0\0" "qwertyuiop[]\0\0" "asdfghjkl;'\\\0\0" "zxcvbnm,./\0*\0\0 ";
constexpr std::string_view kUsUnshifted{kUsUnshiftedText, sizeof kUsUnshiftedText - 1};
static_assert(kUsUnshifted.size() == 59 && kUsUnshifted[58] == ' ' && kUsUnshifted[30] == 'a');

// Legends of keys 0..127 (the standard picture; ASCII).
constexpr std::array<std::string_view, 128> kLegends = {
    "",     "ESC",  "1",    "2",    "3",    "4",    "5",    "6",    "7",    "8",    "9",    "0",    "-",    "=",    "<--",  "-->",
    "Q",    "W",    "E",    "R",    "T",    "Y",    "U",    "I",    "O",    "P",    "[",    "]",    "CR",   "CAPS", "A",    "S",
    "D",    "F",    "G",    "H",    "J",    "K",    "L",    ";",    "'",    "\\",   "SHF",  "`",    "Z",    "X",    "C",    "V",
    "B",    "N",    "M",    ",",    ".",    "/",    "SHF",  "ST",   "CTL",  "ALT",  "SPACE","ALT",  "CTL",  "IN",   "HO",   "UP",
    "DE",   "EN",   "DO",   " ",    " ",    " ",    " ",    "^",    " ",    "<",    "v",    ">",    "PT",   "`",    "NU",   "SC",
    "7",    "8",    "9",    "-",    "4",    "5",    "6",    "+",    "1",    "2",    "3",    "EN",   "0",    ".",    "F 1",  "F 2",
    "F 3",  "F 4",  "F 5",  "F 6",  "F 7",  "F 8",  "F 9",  "F10",  "PF 1", "PF 2", "PF 3", "PF 4", "PF 5", "PF 6", "PF 7", "PF 8",
    "PF 9", "PF10", "PF11", "PF12", "PF13", "PF14", "PF15", "PF16", "PF17", "PF18", "PF19", "PF20", "PF21", "PF22", "PF23", "PF24",
};
constexpr std::array<std::string_view, 19> kLegendsMf = {
    "PT", "SC", "BR", "IN", "HO", "UP", "DE", "EN", "DO", " ", "^", " ", "<", "v", ">", "NU", "`", "/", "*"};

// Boxes of the standard picture, x1 y1 x2 y2 per key.
constexpr std::array<std::array<std::uint8_t, 4>, 128> kBoxes = {{
    {0,0,0,0},     {13,11,16,13}, {16,11,19,13}, {19,11,22,13}, {22,11,25,13}, {25,11,28,13}, {28,11,31,13}, {31,11,34,13},
    {34,11,37,13}, {37,11,40,13}, {40,11,43,13}, {43,11,46,13}, {46,11,49,13}, {49,11,52,13}, {52,11,56,13}, {13,13,17,15},
    {17,13,20,15}, {20,13,23,15}, {23,13,26,15}, {26,13,29,15}, {29,13,32,15}, {32,13,35,15}, {35,13,38,15}, {38,13,41,15},
    {41,13,44,15}, {44,13,47,15}, {47,13,50,15}, {50,13,53,15}, {53,13,56,17}, {13,15,18,17}, {18,15,21,17}, {21,15,24,17},
    {24,15,27,17}, {27,15,30,17}, {30,15,33,17}, {33,15,36,17}, {36,15,39,17}, {39,15,42,17}, {42,15,45,17}, {45,15,48,17},
    {48,15,51,17}, {51,15,54,17}, {13,17,17,19}, {17,17,20,19}, {20,17,23,19}, {23,17,26,19}, {26,17,29,19}, {29,17,32,19},
    {32,17,35,19}, {35,17,38,19}, {38,17,41,19}, {41,17,44,19}, {44,17,47,19}, {47,17,50,19}, {50,17,53,19}, {53,17,56,19},
    {13,19,17,21}, {17,19,23,21}, {23,19,47,21}, {47,19,52,21}, {52,19,56,21}, {57,11,60,13}, {60,11,63,13}, {63,11,66,13},
    {57,13,60,15}, {60,13,63,15}, {63,13,66,15}, {57,15,60,17}, {60,15,63,17}, {63,15,66,17}, {57,17,60,19}, {60,17,63,19},
    {63,17,66,19}, {57,19,60,21}, {60,19,63,21}, {63,19,66,21}, {67,11,70,13}, {70,11,73,13}, {73,11,76,13}, {76,11,79,13},
    {67,13,70,15}, {70,13,73,15}, {73,13,76,15}, {76,13,79,15}, {67,15,70,17}, {70,15,73,17}, {73,15,76,17}, {76,15,79,17},
    {67,17,70,19}, {70,17,73,19}, {73,17,76,19}, {76,17,79,21}, {67,19,73,21}, {73,19,76,21}, {2,11,7,13},   {7,11,12,13},
    {2,13,7,15},   {7,13,12,15},  {2,15,7,17},   {7,15,12,17},  {2,17,7,19},   {7,17,12,19},  {2,19,7,21},   {7,19,12,21},
    {7,7,12,9},    {12,7,17,9},   {17,7,22,9},   {22,7,27,9},   {29,7,34,9},   {34,7,39,9},   {39,7,44,9},   {44,7,49,9},
    {51,7,56,9},   {56,7,61,9},   {61,7,66,9},   {66,7,71,9},   {7,5,12,7},    {12,5,17,7},   {17,5,22,7},   {22,5,27,7},
    {29,5,34,7},   {34,5,39,7},   {39,5,44,7},   {44,5,49,7},   {51,5,56,7},   {56,5,61,7},   {61,5,66,7},   {66,5,71,7},
}};

// Built-in display types of the standard keyboard: none on the wide and modifier keys of the main block
// and on keypad Enter and 0, narrow on the other keys up to 93, wide on the function keys 94..127.
constexpr bool no_display_key(std::uint8_t key) {
    switch (key) {
        case 14: case 15: case 28: case 29: case 42: case 54: case 56: case 57: case 58: case 59: case 60:
        case 91: case 92:
            return true;
        default:
            return false;
    }
}
// clang-format on

bool family_mf(char model) { return board_type(model) >= 3; }

// Models without the left function-key block (board types 1 and 3, and the type-4 models o, n, p, v).
bool no_left_block(char model) {
    int type = board_type(model);
    return type == 1 || type == 3 || (type == 4 && std::string_view("onpv").find(model) != std::string_view::npos);
}

}  // namespace

int board_type(char model) {
    if (model >= 'a' && model <= 'e') return 1;
    if (model >= 'f' && model <= 'j') return 3;
    if (model >= '7' && model <= '9') return 2;
    if ((model >= 'k' && model <= 'p') || model == 'v') return 4;
    return 0;
}

bool valid_model(char model) {
    return std::find(kRowCodes.begin(), kRowCodes.end(), model) != kRowCodes.end() && model != 0;
}

ScanCode scan_code(char model, std::uint8_t key) {
    if (key >= 128) return kNone;
    if (key >= 61 && key <= 79) return (family_mf(model) ? kEditingMf : kEditingStandard)[key - 61];
    int type = board_type(model);
    if (key >= 94) {
        // F1..F12 sit where the model has its F keys: the upper programmable row on types 1 and 3, the
        // left block on type 2 (and on the models without a model code), the lower row on type 4.
        if (type == 1 || type == 3) return key >= 116 ? N(kFunctionKeys[key - 116]) : kNone;
        if (type == 4) return key >= 104 && key <= 115 ? N(kFunctionKeys[key - 104]) : kNone;
        return key <= 103 ? N(kFunctionKeys[key - 94]) : kNone;
    }
    return kCommon[key];
}

std::optional<std::uint8_t> key_for_scan_code(char model, ScanCode code) {
    for (int key = 1; key < 128; ++key) {
        ScanCode c = scan_code(model, static_cast<std::uint8_t>(key));
        if (c.present() && c.make == code.make && c.extended == code.extended) return static_cast<std::uint8_t>(key);
    }
    return std::nullopt;
}

bool is_modifier(std::uint8_t key) {
    return key == 42 || key == 54 || key == 56 || key == 57 || key == 59 || key == 60;
}

std::optional<std::uint8_t> identification_key(char model) {
    if (model == 0) return std::nullopt;
    for (std::size_t row = 0; row < kRowCodes.size(); ++row)
        if (kRowCodes[row] == model) return kRowKeys[row];
    return std::nullopt;
}

std::optional<std::uint8_t> version_key(char character) {
    if (auto key = identification_key(character)) return key;
    for (std::size_t key = 1; key < kUsUnshifted.size(); ++key)
        if (kUsUnshifted[key] != 0 && kUsUnshifted[key] == character) return static_cast<std::uint8_t>(key);
    return std::nullopt;
}

int display_type(char model, std::uint8_t key) {
    if (key == 0 || key >= 128 || no_display_key(key)) return 0;
    if (key >= 94 && key <= 103 && no_left_block(model)) return 0;
    // Which keys of a model carry displays, by its letter.
    auto in = [key](int from, int to) { return key >= from && key <= to; };
    switch (model) {
        case 'b':
        case 'g':
            if (in(61, 103)) return 0;
            break;
        case 'p':
            if (in(1, 60)) return 0;
            break;
        case 'c':
        case 'h':
        case 'n':
            if (in(1, 103)) return 0;
            break;
        case 'd':
        case 'i':
            if (in(116, 127) || in(61, 103)) return 0;
            break;
        case 'e':
        case 'j':
            if (in(116, 127) || in(1, 103)) return 0;
            break;
        case 'l':
        case '8':
            if (in(1, 93)) return 0;
            break;
        case 'm':
        case '9':
            if (in(1, 60) || in(76, 93)) return 0;
            break;
        default: break;
    }
    return key >= 94 ? 2 : 1;
}

KeyPlace key_place(char model, std::uint8_t key) {
    if (key >= 128) return KeyPlace{"", 0, 0, 0, 0};
    auto const& box = kBoxes[key];
    std::string_view legend = kLegends[key];
    if (family_mf(model) && key >= 61 && key <= 79) legend = kLegendsMf[key - 61];
    return KeyPlace{legend, box[0], box[1], box[2], box[3]};
}

}  // namespace glyph::device
