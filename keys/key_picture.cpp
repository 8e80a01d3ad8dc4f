// The keyboard picture's table: the standard keys, the alternative geometry, the model and layout names.
#include "keys/key_picture.h"

#include <algorithm>
#include <span>

namespace glyph::keys {

namespace {

// A row's position in kStandardKeys is its key number, so rows can't be reordered or dropped; row
// 0 is a filler that keeps key 1 at index 1. Boxes are in grid units with y growing downwards, and
// touching keys share an edge: key 1 ends at x 16, where key 2 begins.
struct StandardKey {
    // The four links needn't be mutual, because rows are staggered and keys differ in width. Keys
    // 45 to 52 all go down to the space bar, 58, while 58 goes up only to 48.
    std::int16_t x1, y1, x2, y2, left, right, up, down;
    char const* name;
    // Type 1 stands on boxes of 3 by 2 units and type 2 on the 5 by 2 boxes of keys 94 to 127. The
    // value 0 is also what lcd_type() returns for a key it switches off.
    std::uint8_t lcd_type;
};

// The standard picture: keys 94 to 103 are the function-key block left of the main block, keys 104 to
// 127 the two rows of programmable keys above it. Columns: box x1, y1, x2, y2, then the neighbours
// left, right, up, down (-1 none), the name, the LCD type.
// clang-format off
constexpr StandardKey kStandardKeys[kKeyCount] = {
    { 0,  0,  0,  0,   0,   0,   0,   0, "FLSQ",  0},  // 0
    {13, 11, 16, 13,  95,   2, 105,  15, "ESC",   1},  // 1
    {16, 11, 19, 13,   1,   3, 106,  16, "1",     1},  // 2
    {19, 11, 22, 13,   2,   4, 106,  17, "2",     1},  // 3
    {22, 11, 25, 13,   3,   5, 107,  18, "3",     1},  // 4
    {25, 11, 28, 13,   4,   6, 107,  19, "4",     1},  // 5
    {28, 11, 31, 13,   5,   7, 108,  20, "5",     1},  // 6
    {31, 11, 34, 13,   6,   8, 108,  21, "6",     1},  // 7
    {34, 11, 37, 13,   7,   9, 109,  22, "7",     1},  // 8
    {37, 11, 40, 13,   8,  10, 109,  23, "8",     1},  // 9
    {40, 11, 43, 13,   9,  11, 110,  24, "9",     1},  // 10
    {43, 11, 46, 13,  10,  12, 111,  25, "0",     1},  // 11
    {46, 11, 49, 13,  11,  13, 111,  26, "-",     1},  // 12
    {49, 11, 52, 13,  12,  14, 112,  27, "=",     1},  // 13
    {52, 11, 56, 13,  13,  61, 112,  28, "<--",   0},  // 14
    {13, 13, 17, 15,  97,  16,   1,  29, "-->",   0},  // 15
    {17, 13, 20, 15,  15,  17,   2,  30, "Q",     1},  // 16
    {20, 13, 23, 15,  16,  18,   3,  31, "W",     1},  // 17
    {23, 13, 26, 15,  17,  19,   4,  32, "E",     1},  // 18
    {26, 13, 29, 15,  18,  20,   5,  33, "R",     1},  // 19
    {29, 13, 32, 15,  19,  21,   6,  34, "T",     1},  // 20
    {32, 13, 35, 15,  20,  22,   7,  35, "Y",     1},  // 21
    {35, 13, 38, 15,  21,  23,   8,  36, "U",     1},  // 22
    {38, 13, 41, 15,  22,  24,   9,  37, "I",     1},  // 23
    {41, 13, 44, 15,  23,  25,  10,  38, "O",     1},  // 24
    {44, 13, 47, 15,  24,  26,  11,  39, "P",     1},  // 25
    {47, 13, 50, 15,  25,  27,  12,  40, "[",     1},  // 26
    {50, 13, 53, 15,  26,  28,  13,  41, "]",     1},  // 27
    {53, 13, 56, 17,  27,  64,  14,  55, "CR",    0},  // 28
    {13, 15, 18, 17,  99,  30,  15,  42, "CAPS",  0},  // 29
    {18, 15, 21, 17,  29,  31,  16,  44, "A",     1},  // 30
    {21, 15, 24, 17,  30,  32,  17,  45, "S",     1},  // 31
    {24, 15, 27, 17,  31,  33,  18,  46, "D",     1},  // 32
    {27, 15, 30, 17,  32,  34,  19,  47, "F",     1},  // 33
    {30, 15, 33, 17,  33,  35,  20,  48, "G",     1},  // 34
    {33, 15, 36, 17,  34,  36,  21,  49, "H",     1},  // 35
    {36, 15, 39, 17,  35,  37,  22,  50, "J",     1},  // 36
    {39, 15, 42, 17,  36,  38,  23,  51, "K",     1},  // 37
    {42, 15, 45, 17,  37,  39,  24,  52, "L",     1},  // 38
    {45, 15, 48, 17,  38,  40,  25,  53, ";",     1},  // 39
    {48, 15, 51, 17,  39,  41,  26,  54, "'",     1},  // 40
    {51, 15, 54, 17,  40,  28,  27,  54, "\\",    1},  // 41
    {13, 17, 17, 19, 101,  43,  29,  56, "SHF",   0},  // 42
    {17, 17, 20, 19,  42,  44,  29,  57, "`",     1},  // 43
    {20, 17, 23, 19,  43,  45,  30,  57, "Z",     1},  // 44
    {23, 17, 26, 19,  44,  46,  31,  58, "X",     1},  // 45
    {26, 17, 29, 19,  45,  47,  32,  58, "C",     1},  // 46
    {29, 17, 32, 19,  46,  48,  33,  58, "V",     1},  // 47
    {32, 17, 35, 19,  47,  49,  34,  58, "B",     1},  // 48
    {35, 17, 38, 19,  48,  50,  35,  58, "N",     1},  // 49
    {38, 17, 41, 19,  49,  51,  36,  58, "M",     1},  // 50
    {41, 17, 44, 19,  50,  52,  37,  58, ",",     1},  // 51
    {44, 17, 47, 19,  51,  53,  38,  58, ".",     1},  // 52
    {47, 17, 50, 19,  52,  54,  39,  59, "/",     1},  // 53
    {50, 17, 53, 19,  53,  55,  40,  59, "SHF",   0},  // 54
    {53, 17, 56, 19,  54,  70,  28,  60, "ST",    1},  // 55
    {13, 19, 17, 21, 103,  57,  42,  -1, "CTL",   0},  // 56
    {17, 19, 23, 21,  56,  58,  43,  -1, "ALT",   0},  // 57
    {23, 19, 47, 21,  57,  59,  48,  -1, "SPACE", 0},  // 58
    {47, 19, 52, 21,  58,  60,  53,  -1, "ALT",   0},  // 59
    {52, 19, 56, 21,  59,  73,  55,  -1, "CTL",   0},  // 60
    {57, 11, 60, 13,  14,  62, 113,  64, "IN",    1},  // 61
    {60, 11, 63, 13,  61,  63, 114,  65, "HO",    1},  // 62
    {63, 11, 66, 13,  62,  76, 114,  66, "UP",    1},  // 63
    {57, 13, 60, 15,  28,  65,  61,  67, "DE",    1},  // 64
    {60, 13, 63, 15,  64,  66,  62,  68, "EN",    1},  // 65
    {63, 13, 66, 15,  65,  80,  63,  69, "DO",    1},  // 66
    {57, 15, 60, 17,  28,  68,  64,  70, " ",     1},  // 67
    {60, 15, 63, 17,  67,  69,  65,  71, " ",     1},  // 68
    {63, 15, 66, 17,  68,  84,  66,  72, " ",     1},  // 69
    {57, 17, 60, 19,  55,  71,  67,  73, " ",     1},  // 70
    {60, 17, 63, 19,  70,  72,  68,  74, "^",     1},  // 71
    {63, 17, 66, 19,  71,  88,  69,  75, " ",     1},  // 72
    {57, 19, 60, 21,  60,  74,  70,  -1, "<",     1},  // 73
    {60, 19, 63, 21,  73,  75,  71,  -1, "v",     1},  // 74
    {63, 19, 66, 21,  74,  92,  72,  -1, ">",     1},  // 75
    {67, 11, 70, 13,  63,  77, 115,  80, "PT",    1},  // 76
    {70, 11, 73, 13,  76,  78, 115,  81, "Z",     1},  // 77
    {73, 11, 76, 13,  77,  79,  -1,  82, "NU",    1},  // 78
    {76, 11, 79, 13,  78,  -1,  -1,  83, "SC",    1},  // 79
    {67, 13, 70, 15,  66,  81,  76,  84, "7",     1},  // 80
    {70, 13, 73, 15,  80,  82,  77,  85, "8",     1},  // 81
    {73, 13, 76, 15,  81,  83,  78,  86, "9",     1},  // 82
    {76, 13, 79, 15,  82,  -1,  79,  87, "-",     1},  // 83
    {67, 15, 70, 17,  69,  85,  80,  88, "4",     1},  // 84
    {70, 15, 73, 17,  84,  86,  81,  89, "5",     1},  // 85
    {73, 15, 76, 17,  85,  87,  82,  90, "6",     1},  // 86
    {76, 15, 79, 17,  86,  -1,  83,  91, "+",     1},  // 87
    {67, 17, 70, 19,  72,  89,  84,  92, "1",     1},  // 88
    {70, 17, 73, 19,  88,  90,  85,  92, "2",     1},  // 89
    {73, 17, 76, 19,  89,  91,  86,  93, "3",     1},  // 90
    {76, 17, 79, 21,  90,  -1,  87,  -1, "EN",    0},  // 91
    {67, 19, 73, 21,  75,  93,  88,  -1, "0",     0},  // 92
    {73, 19, 76, 21,  92,  91,  90,  -1, ".",     1},  // 93
    { 2, 11,  7, 13,  -1,  95,  -1,  96, "F 1",   2},  // 94
    { 7, 11, 12, 13,  94,   1, 104,  97, "F 2",   2},  // 95
    { 2, 13,  7, 15,  -1,  97,  94,  98, "F 3",   2},  // 96
    { 7, 13, 12, 15,  96,  15,  95,  99, "F 4",   2},  // 97
    { 2, 15,  7, 17,  -1,  99,  96, 100, "F 5",   2},  // 98
    { 7, 15, 12, 17,  98,  29,  97, 101, "F 6",   2},  // 99
    { 2, 17,  7, 19,  -1, 101,  98, 102, "F 7",   2},  // 100
    { 7, 17, 12, 19, 100,  42,  99, 103, "F 8",   2},  // 101
    { 2, 19,  7, 21,  -1, 103, 100,  -1, "F 9",   2},  // 102
    { 7, 19, 12, 21, 102,  56, 101,  -1, "F10",   2},  // 103
    { 7,  7, 12,  9,  -1, 105, 116,  95, "PF 1",  2},  // 104
    {12,  7, 17,  9, 104, 106, 117,   1, "PF 2",  2},  // 105
    {17,  7, 22,  9, 105, 107, 118,   3, "PF 3",  2},  // 106
    {22,  7, 27,  9, 106, 108, 119,   5, "PF 4",  2},  // 107
    {29,  7, 34,  9, 107, 109, 120,   7, "PF 5",  2},  // 108
    {34,  7, 39,  9, 108, 110, 121,   9, "PF 6",  2},  // 109
    {39,  7, 44,  9, 109, 111, 122,  11, "PF 7",  2},  // 110
    {44,  7, 49,  9, 110, 112, 123,  12, "PF 8",  2},  // 111
    {51,  7, 56,  9, 111, 113, 124,  14, "PF 9",  2},  // 112
    {56,  7, 61,  9, 112, 114, 125,  61, "PF10",  2},  // 113
    {61,  7, 66,  9, 113, 115, 126,  63, "PF11",  2},  // 114
    {66,  7, 71,  9, 114,  -1, 127,  76, "PF12",  2},  // 115
    { 7,  5, 12,  7,  -1, 117,  -1, 104, "PF13",  2},  // 116
    {12,  5, 17,  7, 116, 118,  -1, 105, "PF14",  2},  // 117
    {17,  5, 22,  7, 117, 119,  -1, 106, "PF15",  2},  // 118
    {22,  5, 27,  7, 118, 120,  -1, 107, "PF16",  2},  // 119
    {29,  5, 34,  7, 119, 121,  -1, 108, "PF17",  2},  // 120
    {34,  5, 39,  7, 120, 122,  -1, 109, "PF18",  2},  // 121
    {39,  5, 44,  7, 121, 123,  -1, 110, "PF19",  2},  // 122
    {44,  5, 49,  7, 122, 124,  -1, 111, "PF20",  2},  // 123
    {51,  5, 56,  7, 123, 125,  -1, 112, "PF21",  2},  // 124
    {56,  5, 61,  7, 124, 126,  -1, 113, "PF22",  2},  // 125
    {61,  5, 66,  7, 125, 127,  -1, 114, "PF23",  2},  // 126
    {66,  5, 71,  7, 126,  -1,  -1, 115, "PF24",  2},  // 127
};
// clang-format on

// Neighbours that differ in the alternative geometry (keyboards without the left function-key block):
// key, left, right, up, down.
// clang-format off
constexpr std::int16_t kAlternativeNeighbours[][5] = {
    { 1,  -1,   2, 104,  15}, { 2,   1,   3, 104,  16}, { 3,   2,   4, 105,  17}, { 4,   3,   5, 105,  18},
    { 5,   4,   6, 106,  19}, { 6,   5,   7, 106,  20}, { 7,   6,   8, 107,  21}, { 8,   7,   9, 108,  22},
    { 9,   8,  10, 108,  23}, {10,   9,  11, 109,  24}, {11,  10,  12, 109,  25}, {12,  11,  13, 110,  26},
    {13,  12,  14, 110,  27}, {14,  13,  61, 111,  28}, {15,  -1,  16,   1,  29}, {29,  -1,  30,  15,  42},
    {42,  -1,  43,  29,  56}, {56,  -1,  57,  42,  -1}, {61,  14,  62, 112,  64}, {62,  61,  63, 112,  65},
    {63,  62,  76, 113,  66}, {76,  63,  77, 114,  80}, {77,  76,  78, 114,  81}, {78,  77,  79, 115,  82},
    {79,  78,  -1, 115,  83},
};
// The down links of keys 104 to 115 in the alternative geometry.
constexpr std::int16_t kAlternativeProgrammableDown[12] = {1, 3, 5, 7, 9, 11, 12, 14, 61, 63, 76, 78};
// clang-format on

// The line removed from the keyboard picture to open the return key into its L shape.
constexpr Segment kStandardErase{53, 15, 53, 17};
// The standard segment moved left by 8, the shift that keys 1 to 60 get: 53 - 8 = 45. If that
// shift changes, this must change with it. The segment is the part of key 28's left side that runs
// through key 41's box.
constexpr Segment kAlternativeErase{45, 15, 45, 17};

// Names that replace the built-in ones for some models: entries 0 to 19 for the editing and cursor
// block, 20 to 29 for the left block of board type 4, 30 to 53 for the programmable rows.
// clang-format off
constexpr char const* kKeyLabels[54] = {
    "PT", "SC", "BR", "IN", "HO", "UP", "DE", "EN", "DO", "  ", "^ ", "  ", "< ", "v ", "> ", "NU",
    "^ ", "\xF6 ", "* ", "",
    "MF25", "MF26", "MF27", "MF28", "MF29", "MF30", "MF31", "MF32", "MF33", "MF34",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "MF13", "MF14", "MF15", "MF16", "MF17", "MF18", "MF19", "MF20", "MF21", "MF22", "MF23", "MF24",
};
// clang-format on

struct NameChange {
    std::int16_t key;
    // Points to a string literal, so the view that layout_name() makes of it stays valid for the
    // whole run. A byte from 0x80 up is one code page 437 character, not UTF-8.
    char const* name;
};

// The keys of the main block whose legends differ from the US picture, per layout (code page 437).
// clang-format off
constexpr NameChange kUkNames[] = {{41, "#"}, {43, "\\"}};
// Q and A change places (keys 16 and 30), as do W and Z (17 and 44). M moves from key 50 to 39, so
// keys 50 to 53 all get new punctuation. Keys 2 to 11 show the characters that stand in place of
// the digits.
constexpr NameChange kFrNames[] = {
    { 2, "&"}, { 3, "\x82"}, { 4, "\""}, { 5, "'"}, { 6, "("}, { 7, "-"}, { 8, "\x8A"}, { 9, "_"},
    {10, "\x87"}, {11, "\x85"}, {12, ")"}, {16, "A"}, {17, "Z"}, {26, "^"}, {27, "$"}, {30, "Q"},
    {39, "M"}, {40, "\x97"}, {41, "*"}, {43, "<"}, {44, "W"}, {50, ","}, {51, ";"}, {52, ":"}, {53, "!"}};
// Y and Z change places here, on keys 21 and 44. The legend of key 77 also depends on this layout,
// but lies outside the range layouts replace and is settled in key_picture().
constexpr NameChange kGrNames[] = {
    {12, "\xE1"}, {13, "'"}, {21, "Z"}, {26, "\x81"}, {27, "+"}, {39, "\x94"}, {40, "\x84"}, {41, "#"},
    {43, "<"}, {44, "Y"}, {53, "-"}};
// No letter key moves in this layout, so keys such as 16 and 44 fall back to their standard names.
constexpr NameChange kItNames[] = {
    {12, "'"}, {13, ""}, {26, "\x8A"}, {27, "+"}, {39, "\x95"}, {40, "\x85"}, {41, "\x97"}, {43, "<"},
    {53, "-"}};
constexpr NameChange kSpNames[] = {
    {26, "'"}, {27, "`"}, {39, "\xA4"}, {40, ";"}, {41, "\x87"}, {43, "<"}, {53, "'"}};
constexpr NameChange kSfNames[] = {
    {12, "'"}, {13, "^"}, {21, "Z"}, {26, "\x8A"}, {27, "\""}, {39, "\x82"}, {40, "\x85"}, {41, "$"},
    {43, "<"}, {44, "Y"}, {53, "-"}};
// Lists the same keys as kSfNames and differs from it on 26, 39 and 40 alone, where it has the
// legends of kGrNames.
constexpr NameChange kSgNames[] = {
    {12, "'"}, {13, "^"}, {21, "Z"}, {26, "\x81"}, {27, "\""}, {39, "\x94"}, {40, "\x84"}, {41, "$"},
    {43, "<"}, {44, "Y"}, {53, "-"}};
// clang-format on

std::span<const NameChange> layout_changes(int layout_number) {
    // The spans refer to constant arrays of static storage, so they outlive the call. A new layout
    // number needs a case here and a wider range test at the end of key_picture(), which now
    // admits 2 to 8.
    switch (layout_number) {
        case 2: return kUkNames;
        case 3: return kFrNames;
        case 4: return kGrNames;
        case 5: return kItNames;
        case 6: return kSpNames;
        case 7: return kSfNames;
        case 8: return kSgNames;
        // An empty span means no changes: layout 1 and unknown numbers get the standard names.
        default: return {};
    }
}

// The comparison is case-sensitive, so 'P' is not found in "onpv". A zero letter stands for no
// letter and matches no list.
bool letter_in(char letter, std::string_view letters) {
    return letter != 0 && letters.find(letter) != std::string_view::npos;
}

// Changes boxes in place and expects them fresh from standard_box(). The shifts and the link steps
// are relative, so a second call would move the keys and links again. Afterwards no remaining key
// links into the removed block, 94 to 103: the table cuts the left links of 1, 15, 29, 42 and 56,
// and the last loop redirects key 104.
void apply_alternative_geometry(std::array<KeyBox, kKeyCount>& boxes) {
    for (int k = 1; k <= 93; ++k) {
        auto& key = boxes[static_cast<std::size_t>(k)];
        // The smaller shifts for the blocks further right widen the gaps between blocks from one
        // unit to two. Key 14 ends at 56 - 8 = 48 and key 61 starts at 57 - 7 = 50; key 63 ends at
        // 66 - 7 = 59 and key 76 starts at 67 - 6 = 61.
        int const shift = k <= 60 ? 8 : k <= 75 ? 7 : 6;
        key.x1 = static_cast<std::int16_t>(key.x1 - shift);
        key.x2 = static_cast<std::int16_t>(key.x2 - shift);
    }
    // The removed keys keep their places in the array, so key numbers still serve as indices.
    // Their links become 0, not the -1 that means no neighbour, so test for the empty box before
    // following them.
    for (int k = 94; k <= 103; ++k) boxes[static_cast<std::size_t>(k)] = KeyBox{0, 0, 0, 0, 0, 0, 0, 0};
    // With the next loop this makes the links between the two letter rows mutual: key 30 now goes
    // down to 43 instead of 44, and key 43 goes up to 30 instead of 29. Key 41 already went down
    // to 54, whose up link becomes 41.
    for (int k = 30; k <= 40; ++k) --boxes[static_cast<std::size_t>(k)].down;
    for (int k = 43; k <= 54; ++k) ++boxes[static_cast<std::size_t>(k)].up;
    // These rows hold absolute links and replace all four. None of their keys is in the two ranges
    // adjusted above, so neither step undoes the other.
    for (auto const& row : kAlternativeNeighbours) {
        auto& key = boxes[static_cast<std::size_t>(row[0])];
        key.left = row[1];
        key.right = row[2];
        key.up = row[3];
        key.down = row[4];
    }
    // Only the down links change, as the programmable rows themselves don't move. Key 107, at x 22
    // to 27, now goes down to key 7, which has moved from 31 to 23.
    for (int i = 0; i < 12; ++i) boxes[static_cast<std::size_t>(104 + i)].down = kAlternativeProgrammableDown[i];
}

}  // namespace

// An unknown key number gives an empty box with no neighbours, so callers may pass any int. Key 0
// is in range and gives its own filler row, whose links are 0.
KeyBox standard_box(int key) {
    if (key < 0 || key >= kKeyCount) return KeyBox{0, 0, 0, 0, -1, -1, -1, -1};
    auto const& b = kStandardKeys[key];
    return KeyBox{b.x1, b.y1, b.x2, b.y2, b.left, b.right, b.up, b.down};
}

std::string_view standard_name(int key) { return key < 0 || key >= kKeyCount ? "" : kStandardKeys[key].name; }

std::uint8_t standard_lcd_type(int key) { return key < 0 || key >= kKeyCount ? 0 : kStandardKeys[key].lcd_type; }

bool has_left_block(int board_type, char letter) {
    // Types 1 and 3 lack the block whatever the letter, type 4 only with one of the four letters,
    // and any other number has it. So (4, 'n') gives false, while (4, 'c') and (2, 'n') give true.
    return !(board_type == 1 || board_type == 3 || (board_type == 4 && letter_in(letter, "onpv")));
}

// Searches the layout's short list, then falls back to the standard name: layout 3 gives "A" for
// key 16, but "E" for key 18, which it doesn't list. Names that depend on the model are not
// considered here.
std::string_view layout_name(int layout_number, int key) {
    for (auto const& change : layout_changes(layout_number))
        if (change.key == key) return change.name;
    return standard_name(key);
}

// Builds the picture in layers, each overwriting the one before: standard table, geometry, model
// names, layout names. The order of the steps therefore decides which name a key ends up with. The
// names are views of string literals, so the picture can be copied and kept freely.
KeyPicture key_picture(int board_type, char letter, int layout_number) {
    KeyPicture p;
    for (int k = 0; k < kKeyCount; ++k) {
        p.boxes[static_cast<std::size_t>(k)] = standard_box(k);
        p.names[static_cast<std::size_t>(k)] = standard_name(k);
    }
    p.erase = kStandardErase;
    // Returns a reference, so that assignments and std::swap below act on the picture's own
    // entries.
    auto name = [&](int k) -> std::string_view& { return p.names[static_cast<std::size_t>(k)]; };

    // Geometry: the models without the left function-key block move the picture left and swap the two
    // programmable rows' names.
    bool const compact_four = board_type == 4 && letter_in(letter, "onpv");
    if (!has_left_block(board_type, letter)) {
        apply_alternative_geometry(p.boxes);
        // Only the names change rows: key 104 now reads "PF13" and key 116 "PF 1", while boxes and
        // links stay. This must precede the model names, or the labels given to board type 4 would
        // be swapped too.
        for (int k = 104; k <= 115; ++k) std::swap(name(k), name(k + 12));
        p.erase = kAlternativeErase;
    }

    // Model names.
    if (board_type == 3 || board_type == 4)
        for (int k = 61; k <= 79; ++k) name(k) = kKeyLabels[k - 61];
    if (board_type == 4) {
        if (compact_four) {
            // Starts at entry 30, since these models have no left block to name: key 104 becomes
            // "F1" and key 127 "MF24". This replaces the names swapped above.
            for (int k = 104; k <= 127; ++k) name(k) = kKeyLabels[k - 104 + 30];
        } else {
            // Runs through the left block and both programmable rows at once, which works because
            // entries 20 to 53 follow the order of keys 94 to 127: key 94 takes entry 20 and key
            // 104 entry 30.
            for (int k = 94; k <= 127; ++k) name(k) = kKeyLabels[k - 94 + 20];
        }
    }

    // Layout fix-ups of the legends that differ between the German picture and all others.
    if (layout_number != 4) {
        // Also replaces the model label that board types 3 and 4 have just put on key 77, so it
        // has to come after the model names.
        name(77) = "`";
        // Lasts only for layout numbers outside 2 to 8, because the loop below sets key 43 again
        // for the others.
        name(43) = "\\";
        if (layout_number == 3) name(77) = "\xFD";
    }

    // Layout names: the layout's block replaces keys 1 to 55.
    if (layout_number >= 2 && layout_number <= 8)
        for (int k = 1; k <= 55; ++k) name(k) = layout_name(layout_number, k);
    return p;
}

// Starts from the type in the table and can only turn it off, never raise it. With letter 'd', key
// 30 keeps type 1 and key 105 type 2, but key 120 gives 0. Letters not listed turn nothing off,
// and all_keys skips the letter altogether; a key whose table type is 0, such as 14, stays 0 even
// then.
std::uint8_t lcd_type(char letter, int key, bool all_keys) {
    std::uint8_t const built_in = standard_lcd_type(key);
    if (all_keys) return built_in;
    auto in = [key](int from, int to) { return key >= from && key <= to; };
    bool off = false;
    // No letter stands in two of these lists, so the order of the tests doesn't matter. Keep it so
    // when adding one, since only the first match counts.
    if (letter_in(letter, "bg")) off = in(61, 103);
    else if (letter_in(letter, "p")) off = in(1, 60);
    else if (letter_in(letter, "chn")) off = in(1, 103);
    else if (letter_in(letter, "di")) off = in(116, 127) || in(61, 103);
    else if (letter_in(letter, "ej")) off = in(116, 127) || in(1, 103);
    else if (letter_in(letter, "l8")) off = in(1, 93);
    else if (letter_in(letter, "m9")) off = in(1, 60) || in(76, 93);
    return off ? 0 : built_in;
}

// Only trailing spaces go, so "F 1" stays whole, "^ " becomes "^" and a name of spaces becomes
// empty. The result views the caller's characters without copying them, so it is valid only as
// long as they are.
std::string_view legend_of(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace glyph::keys
