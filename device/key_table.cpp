// The key table of the Glyph-Deck: scan codes, identification keys, displays and the keyboard's picture.
//
// Sources: scan code set 1 of the 102-key PC keyboard (reference/pc-hardware.md, "Scan code set 1",
// after Brouwer, scancodes-1); the places, legends and display types of the keys are the keyboard's own
// picture, from the table the editor's key table is made from too (keys/key_picture.h), with the names
// the editor gives them for each PC layout.
#include "device/key_table.h"

#include <algorithm>

#include "keys/key_picture.h"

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

// clang-format on

// The keyboard picture of each kind of model with each layout's names (the editor's for that layout):
// board types 0, 1, 2, 3, 4, and the board type 4 models without the left block, times layouts 1..8.
keys::KeyPicture const& picture_of(char model, pc::Country layout) {
    constexpr std::size_t kLayouts = pc::all_countries.size();
    static const auto pictures = [] {
        struct Kind {
            int board_type;
            char letter;
        };
        constexpr Kind kinds[] = {{0, 0}, {1, 'a'}, {2, '7'}, {3, 'f'}, {4, 'k'}, {4, 'o'}};
        std::array<keys::KeyPicture, std::size(kinds) * kLayouts> p{};
        for (std::size_t kind = 0; kind < std::size(kinds); ++kind)
            for (std::size_t l = 0; l < kLayouts; ++l)
                p[kind * kLayouts + l] =
                    keys::key_picture(kinds[kind].board_type, kinds[kind].letter, static_cast<int>(l) + 1);
        return p;
    }();
    int type = board_type(model);
    std::size_t kind = type == 4 && !keys::has_left_block(type, model) ? 5 : static_cast<std::size_t>(type);
    auto l = static_cast<std::size_t>(layout) - 1;
    if (l >= kLayouts) l = 0;
    return pictures[kind * kLayouts + l];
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

namespace {

// What `key` sends on a board of `type` (the codes depend on the model only through its board type).
ScanCode scan_code_of_type(int type, std::uint8_t key) {
    if (key >= 128) return kNone;
    if (key >= 61 && key <= 79) return (type >= 3 ? kEditingMf : kEditingStandard)[key - 61];
    if (key >= 94) {
        // F1..F12 sit where the model has its F keys: the upper programmable row on types 1 and 3, the
        // left block on type 2 (and on the models without a model code), the lower row on type 4.
        if (type == 1 || type == 3) return key >= 116 ? N(kFunctionKeys[key - 116]) : kNone;
        if (type == 4) return key >= 104 && key <= 115 ? N(kFunctionKeys[key - 104]) : kNone;
        return key <= 103 ? N(kFunctionKeys[key - 94]) : kNone;
    }
    return kCommon[key];
}

}  // namespace

std::array<ScanCode, 128> const& scan_code_table(char model) {
    // Looked up for every key edge the keyboard types: one table per board type, made once.
    static const auto tables = [] {
        std::array<std::array<ScanCode, 128>, 5> t{};
        for (int type = 0; type < 5; ++type)
            for (int k = 0; k < 128; ++k)
                t[static_cast<std::size_t>(type)][static_cast<std::size_t>(k)] =
                    scan_code_of_type(type, static_cast<std::uint8_t>(k));
        return t;
    }();
    return tables[static_cast<std::size_t>(board_type(model))];
}

ScanCode scan_code(char model, std::uint8_t key) { return key >= 128 ? kNone : scan_code_table(model)[key]; }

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
    // The boxes are the same under every layout.
    if (key == 0 || key >= 128 || !picture_of(model, pc::Country::Us).boxes[key].drawn()) return 0;
    return keys::lcd_type(model, key, false);
}

KeyPlace key_place(char model, std::uint8_t key, pc::Country layout) {
    if (key >= 128) return KeyPlace{"", 0, 0, 0, 0};
    auto const& picture = picture_of(model, layout);
    auto const& box = picture.boxes[key];
    auto u8 = [](std::int16_t v) { return static_cast<std::uint8_t>(v); };
    return KeyPlace{keys::legend_of(picture.names[key]), u8(box.x1), u8(box.y1), u8(box.x2), u8(box.y2)};
}

}  // namespace glyph::device
