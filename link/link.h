// The keyboard link library: transport, machine configuration, identification, acknowledgement.
//
// Every byte the suite sends to the keyboard leaves through send_sequence, on the path of the machine
// class: XT class by clocking bits out on the keyboard clock line (port 0x61), AT class through the
// 8042 with the keyboard's ACK seen in the BIOS flags at 0040:0097, class 3 through the byte interface
// at 0x68/0x6A. The keyboard answers only with keystrokes. A Link carries the program-wide settings
// every call needs: the PC, which program runs (its waits and answers differ), the machine class and
// the speed class.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "link/command_builders.h"
#include "pc/pc.h"

namespace glyph::link {

// The machine class: which path every byte takes. A 16-bit value as the configuration and the model
// byte set it; any value but At and Model30 takes the XT path.
enum class MachineClass : std::int16_t { Unknown = 0, Xt = 1, At = 2, Model30 = 3 };

// Which program uses the link: selects the busy_wait variant, the identification polls and the
// acknowledgement row.
enum class Client : std::uint8_t { Deckpoke, Deckfont, Deckload, Deckmime, Deckedit };

struct Link {
    pc::Pc& pc;
    Client client;
    MachineClass machine_class = MachineClass::Unknown;  // Unknown takes the XT path
    std::int16_t speed_class = 0;                        // 0 not configured, 1..4 for 4, 6, 8, 10+ MHz
    bool command_mode = false;                           // kept by enter/leave_command_mode (the editor reads it)
};

// ---- transport ---------------------------------------------------------------------------------

// What send_buffer keeps while a sequence goes out.
struct LinkState {
    MachineClass machine_class = MachineClass::Unknown;
    std::int16_t speed_class = 0;
    std::uint8_t count = 0;
    std::uint8_t failure = 0;  // 0xFF once an AT-path byte failed
};

// Sends count - 1 bytes (count 1..255). Always returns 0.
std::int16_t send_sequence(Link& link, int count, std::uint8_t const* bytes);
// The same for a list of bytes (count = size + 1).
std::int16_t send_sequence(Link& link, std::initializer_list<std::uint8_t> bytes);
// The same for a command of link/command_builders.h.
std::int16_t send_sequence(Link& link, Command const& command);
std::uint8_t send_buffer(Link& link, int count, std::uint8_t const* bytes);
void send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte);
void at_send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte);
void xt_send_byte(pc::Pc& pc, LinkState& state, std::uint8_t byte);

// Keystroke words read back (editor): up to 254 stored, then a zero word.
using AnswerBuffer = std::array<std::uint16_t, 255>;
int read_answer(Link& link, AnswerBuffer& answer);

// Pacing delay growing with n squared; the variant follows link.client. Returns 0.
int busy_wait(Link& link, int n);
// The passes of the counted loop busy_wait(link, n) makes (0: none).
std::uint64_t busy_wait_passes(Link const& link, int n);

// Reads and discards waiting keystrokes (DOS console input).
void drain_keyboard(Link& link);
// Whether enter_command_mode first discards waiting keystrokes. Every program discards; the editor's
// key reader keeps them when it re-enters command mode right after reading a key (the second code of
// an extended key may still be waiting).
enum class Drain : std::uint8_t { Discard, Keep };
void enter_command_mode(Link& link, Drain drain = Drain::Discard);
void leave_command_mode(Link& link);

// The identification query: drain (the loaders then release the Shift bits of 0040:0017), 1B 43 46 7D,
// then up to `polls` polls with busy_wait(`wait`) between; the answer character with A..Z lower-cased,
// 0 when none came. Only that one character is read.
std::uint8_t identification_query(Link& link, int polls, int wait);
// The identification query with the client's polls and waits (70/40 for DECKPOKE, DECKFONT, DECKLOAD;
// 560/10 for DECKMIME; 560/40 for DECKEDIT).
std::uint8_t identification_query(Link& link);
// DECKPOKE and DECKFONT: an answer below 0x20 prints the refusal and ends the program with 1.
void require_programmable(Link& link, std::uint8_t answer);

// ---- machine configuration ---------------------------------------------------------------------

// 1 when `keyword` occurs in `line` at one of the first `max_starts` start positions (-1: any).
int find_text(std::string_view line, std::string_view keyword, int max_starts = -1);
// Command-line programs: reads deckedit.def (current directory, root, \ormel), sets the classes or
// ends the program.
void read_machine_config(Link& link);
// Sets the machine class from the model byte, asking X/A/P when it stays unknown (command line).
void detect_machine_class(Link& link);

// What reading the configuration file came to, for a caller that reports on its own (the editor
// shows its messages on its screen; the command-line programs print them and end).
enum class ConfigStatus : std::uint8_t { Read, NotFound, FormatError };
struct MachineConfigResult {
    ConfigStatus status = ConfigStatus::Read;
    std::string path;     // the file that opened ("deckedit.def" when none did)
    int line_number = 0;  // at a format error: the number of the line just read, from 1
    std::string line;     // at a format error: that line as read (its line feed included)
};
// Reads deckedit.def in the client's variant and sets the classes it names; never prints, never ends
// the program. The editor's variant opens only "deckedit.def", reads at most 126 characters at a
// time and finds keywords only at the first 20 start positions.
MachineConfigResult read_machine_config_file(Link& link);
// The model-byte step of detect_machine_class without the question: sets the machine class when the
// model byte decides it; true when the class is known afterwards.
bool apply_model_byte(Link& link);
// The class the model byte decides, or nothing for a model byte the suite does not know.
std::optional<MachineClass> machine_class_for_model_byte(std::uint8_t model_byte);

// ---- identification table and acknowledgement --------------------------------------------------

enum class IdentificationTable : std::uint8_t { Standard, Loaders };  // loaders: row 27 of group 0 is 0x27
// The row the answer matches in `group` (0..3), or nothing.
std::optional<int> identification_row(std::uint8_t answer, int group,
                                      IdentificationTable table = IdentificationTable::Standard);
// The entry of `row` in `group` (rows 0..28).
std::int16_t identification_entry(int row, int group, IdentificationTable table = IdentificationTable::Standard);
// The model code (group-3 entry) for an answer, or nothing.
std::optional<std::int16_t> model_code(std::uint8_t answer, int group,
                                       IdentificationTable table = IdentificationTable::Standard);

// Sends the client's acknowledgement request and polls; 1 when it was answered, else 0.
int acknowledgement_wait(Link& link);

// One row of the acknowledgement table: what a client sends, how often it polls, what answers.
enum class AcceptedAnswer : std::uint8_t { AnyKeystroke, Escape };
struct AcknowledgementRow {
    Command request;
    int polls;
    AcceptedAnswer accepted;
};
AcknowledgementRow const& acknowledgement_row(Client client);
// 1B 43 46 7C.
void send_closing_command(Link& link);

}  // namespace glyph::link
