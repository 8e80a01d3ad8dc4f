// The identification table, the acknowledgement wait and the closing command.
//
// The keyboard answers the identification query by pressing one of its keys; the PC's national
// keyboard driver turns that key into a character, so the same keyboard answers with different
// characters under different layouts. The table undoes this: one row per answering key, one column
// (group) per layout family: 0 us, 1 uk, 2 fr, 3 gr and the other layouts. Group 3 is also each
// row's model code.
#include <array>

#include "link/command_builders.h"
#include "link/link.h"

namespace glyph::link {

namespace {

constexpr int kRows = 29;
constexpr int kGroups = 4;

// Entries are 16-bit; FF81 (-127) in the last row's model code matches no answer. The entries 82, 8A,
// 87 and 85 of group 2 are the code page 437 characters of the French digit row (e acute, e grave,
// c cedilla, a grave).
// clang-format off
constexpr std::array<std::array<std::int16_t, kGroups>, kRows> kIdentificationTable{{
    //  us     uk     fr     gr = model code
    {0x31,  0x31,  0x26,  0x31},   //  0  1 1 & 1
    {0x32,  0x32,  0x82,  0x32},   //  1  2 2 e-acute 2
    {0x33,  0x33,  0x22,  0x33},   //  2  3 3 " 3
    {0x34,  0x34,  0x27,  0x34},   //  3  4 4 ' 4
    {0x35,  0x35,  0x28,  0x35},   //  4  5 5 ( 5
    {0x36,  0x36,  0x2D,  0x36},   //  5  6 6 - 6
    {0x37,  0x37,  0x8A,  0x37},   //  6  7 7 e-grave 7
    {0x38,  0x38,  0x5F,  0x38},   //  7  8 8 _ 8
    {0x39,  0x39,  0x87,  0x39},   //  8  9 9 c-cedilla 9
    {0x30,  0x30,  0x85,  0x30},   //  9  0 0 a-grave 0
    {0x61,  0x61,  0x71,  0x61},   // 10  a a q a
    {0x62,  0x62,  0x62,  0x62},   // 11  b
    {0x63,  0x63,  0x63,  0x63},   // 12  c
    {0x65,  0x65,  0x65,  0x65},   // 13  e
    {0x64,  0x64,  0x64,  0x64},   // 14  d
    {0x66,  0x66,  0x66,  0x66},   // 15  f
    {0x67,  0x67,  0x67,  0x67},   // 16  g
    {0x68,  0x68,  0x68,  0x68},   // 17  h
    {0x69,  0x69,  0x69,  0x69},   // 18  i
    {0x6A,  0x6A,  0x6A,  0x6A},   // 19  j
    {0x6B,  0x6B,  0x6B,  0x6B},   // 20  k
    {0x6D,  0x6D,  0x2C,  0x6D},   // 21  m m , m
    {0x6C,  0x6C,  0x6C,  0x6C},   // 22  l
    {0x6F,  0x6F,  0x6F,  0x6F},   // 23  o
    {0x6E,  0x6E,  0x6E,  0x6E},   // 24  n
    {0x70,  0x70,  0x70,  0x70},   // 25  p
    {0x76,  0x76,  0x76,  0x76},   // 26  v
    {0x5C,  0x23,  0x2A,  0x23},   // 27  \ # * #
    {0x5B,  0x5B,  0x5E, -0x7F},   // 28  [ [ ^ (none)
}};
// clang-format on

// The loaders' table differs in one entry: group 0, row 27 holds the apostrophe.
constexpr int kLoadersRow = 27;
constexpr std::int16_t kLoadersRow27Us = 0x27;

// clang-format off
constexpr std::array<AcknowledgementRow, 5> kAcknowledgementRows{{
    // request                                         polls  answer
    {command::acknowledgement_request(0x01, kEsc),  10000, AcceptedAnswer::AnyKeystroke},  // DECKPOKE (as DECKFONT)
    {command::acknowledgement_request(0x01, kEsc),  10000, AcceptedAnswer::AnyKeystroke},  // DECKFONT: 1B 43 44 01 1B
    {command::acknowledgement_request(0x12),        10000, AcceptedAnswer::AnyKeystroke},  // DECKLOAD: 1B 43 44 12
    {command::acknowledgement_request(0x01),        15000, AcceptedAnswer::AnyKeystroke},  // DECKMIME: 1B 43 44 01
    {command::acknowledgement_request(0x01),        16000, AcceptedAnswer::Escape},        // DECKEDIT: 1B 43 44 01
}};
// clang-format on
// The rows are indexed by the client.
static_assert(static_cast<int>(Client::Deckpoke) == 0 && static_cast<int>(Client::Deckfont) == 1 &&
              static_cast<int>(Client::Deckload) == 2 && static_cast<int>(Client::Deckmime) == 3 &&
              static_cast<int>(Client::Deckedit) == 4);

constexpr int kAcknowledgementWait = 10;
constexpr std::uint8_t kEscapeKey = 0x1B;

}  // namespace

std::int16_t identification_entry(int row, int group, IdentificationTable table) {
    if (row < 0 || row >= kRows || group < 0 || group >= kGroups) return 0;
    if (table == IdentificationTable::Loaders && row == kLoadersRow && group == 0) return kLoadersRow27Us;
    return kIdentificationTable[static_cast<std::size_t>(row)][static_cast<std::size_t>(group)];
}

std::optional<int> identification_row(std::uint8_t answer, int group, IdentificationTable table) {
    if (group < 0 || group >= kGroups) return std::nullopt;
    for (int row = 0; row < kRows; ++row) {
        if (identification_entry(row, group, table) == answer) return row;
    }
    return std::nullopt;
}

std::optional<std::int16_t> model_code(std::uint8_t answer, int group, IdentificationTable table) {
    std::optional<int> row = identification_row(answer, group, table);
    if (!row) return std::nullopt;
    return identification_entry(*row, 3, table);
}

AcknowledgementRow const& acknowledgement_row(Client client) {
    return kAcknowledgementRows[static_cast<std::size_t>(client)];
}

int acknowledgement_wait(Link& link) {
    AcknowledgementRow const& row = acknowledgement_row(link.client);
    drain_keyboard(link);
    send_sequence(link, row.request);
    // Polls with the pacing delay after each; a keystroke that is not the answer is dropped, and the
    // wait goes on after the delay.
    std::uint64_t passes = busy_wait_passes(link, kAcknowledgementWait);
    int poll = 0;
    while (poll < row.polls) {
        pc::PollResult waiting = link.pc.poll_input_status(static_cast<std::uint32_t>(row.polls - poll), passes);
        poll += static_cast<int>(waiting.polls);
        if (!waiting.met) break;
        std::optional<std::uint8_t> key = link.pc.dos_read_char();
        if (key && (row.accepted == AcceptedAnswer::AnyKeystroke || *key == kEscapeKey)) {
            drain_keyboard(link);
            return 1;
        }
        busy_wait(link, kAcknowledgementWait);
    }
    return 0;
}

void send_closing_command(Link& link) { send_sequence(link, command::closing()); }

}  // namespace glyph::link
