// The machine class and the speed class: the configuration file deckedit.def, the BIOS model byte,
// and the X/A/P question when neither decides.
//
// deckedit.def is a text file of lines, each a comment ("REM" anywhere in it), "PROZESSOR =" (taken
// and ignored), "RECHNERTYP = <class word>" or "TAKTFREQUENZ = <MHz>". Keywords are found as
// substrings; the words are then read from the start of the line as "%s %s %s" / "%s %s %d" read
// them, so the equals sign must be a word of its own.
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "link/link.h"

namespace glyph::link {

namespace {

constexpr std::string_view kRem = "REM";
constexpr std::string_view kProcessor = "PROZESSOR =";
constexpr std::string_view kMachineType = "RECHNERTYP =";
constexpr std::string_view kClock = "TAKTFREQUENZ =";

constexpr std::string_view kConfigName = "deckedit.def";
// Where the command-line programs look, in this order: the current directory, the root of the
// current drive, the installation directory.
constexpr std::array<const char*, 3> kConfigPaths{"deckedit.def", "\\deckedit.def", "\\ormel\\deckedit.def"};

// Line buffers: the command-line programs read at most 127 characters at a time, the editor 126.
constexpr int kLineBuffer = 128;
constexpr int kEditorLineBuffer = 127;
constexpr int kEditorKeywordStarts = 20;

// BIOS model bytes (F000:FFFE) and the classes they decide.
constexpr std::uint8_t kModelAt = 0xFC;
constexpr std::uint8_t kModelXt = 0xFE;
constexpr std::uint8_t kModelPc = 0xFF;
constexpr std::uint8_t kModel30 = 0xFA;
constexpr std::uint8_t kModelPcJr = 0xFD;
constexpr std::uint8_t kModelXtLater = 0xFB;

// The answer word of the X/A/P question is kept to this many characters; only its first matters.
constexpr std::size_t kAnswerWord = 20;

struct ClockClass {
    int megahertz;
    std::int16_t speed_class;
};
// clang-format off
constexpr std::array<ClockClass, 9> kClockClasses{{
    {4, 1}, {6, 2}, {8, 3}, {10, 4}, {12, 4}, {16, 4}, {20, 4}, {24, 4}, {28, 4},
}};
// clang-format on

std::optional<MachineClass> class_for_word(std::string_view word) {
    if (word == "XT" || word == "xt") return MachineClass::Xt;
    if (word == "AT" || word == "at") return MachineClass::At;
    if (word == "30") return MachineClass::Model30;
    return std::nullopt;
}

enum class Variant : std::uint8_t { CommandLine, Loaders, Editor };

Variant variant_of(Client client) {
    switch (client) {
        case Client::Deckload:
        case Client::Deckmime: return Variant::Loaders;
        case Client::Deckedit: return Variant::Editor;
        case Client::Deckpoke:
        case Client::Deckfont: break;
    }
    return Variant::CommandLine;
}

bool judge_machine_type(Link& link, const char* line) {
    char first[kLineBuffer], second[kLineBuffer], third[kLineBuffer];
    if (std::sscanf(line, "%127s %127s %127s", first, second, third) < 3) return false;
    std::optional<MachineClass> machine_class = class_for_word(third);
    if (!machine_class) return false;
    link.machine_class = *machine_class;
    return true;
}

bool judge_clock(Link& link, const char* line) {
    char first[kLineBuffer], second[kLineBuffer];
    int megahertz = 0;
    if (std::sscanf(line, "%127s %127s %d", first, second, &megahertz) != 3) return false;
    for (ClockClass const& entry : kClockClasses) {
        if (entry.megahertz == megahertz) {
            link.speed_class = entry.speed_class;
            return true;
        }
    }
    // A frequency outside the table sets the slowest class and rejects the file.
    link.speed_class = 1;
    return false;
}

// One line of the file: true when it is well-formed (and applied).
bool judge_line(Link& link, const char* line, Variant variant) {
    std::string_view text(line);
    int starts = variant == Variant::Editor ? kEditorKeywordStarts : -1;
    auto has = [&](std::string_view keyword) { return find_text(text, keyword, starts) == 1; };
    if (has(kRem)) return true;
    if (has(kProcessor)) return true;
    if (variant == Variant::CommandLine) {
        if (has(kMachineType)) return judge_machine_type(link, line);
        if (has(kClock)) return judge_clock(link, line);
    } else {
        if (has(kClock)) return judge_clock(link, line);
        if (has(kMachineType)) return judge_machine_type(link, line);
    }
    return false;
}

}  // namespace

int find_text(std::string_view line, std::string_view keyword, int max_starts) {
    for (std::size_t start = 0; start + keyword.size() <= line.size(); ++start) {
        if (max_starts >= 0 && start >= static_cast<std::size_t>(max_starts)) break;
        if (line.compare(start, keyword.size(), keyword) == 0) return 1;
    }
    return 0;
}

MachineConfigResult read_machine_config_file(Link& link) {
    Variant variant = variant_of(link.client);
    MachineConfigResult result;
    pc::FilePtr file;
    if (variant == Variant::Editor) {
        file.reset(link.pc.open_file(kConfigName, pc::FileMode::ReadText));
        result.path = kConfigName;
    } else {
        for (const char* path : kConfigPaths) {
            file.reset(link.pc.open_file(path, pc::FileMode::ReadText));
            if (file) {
                result.path = path;
                break;
            }
        }
    }
    if (!file) {
        result.status = ConfigStatus::NotFound;
        result.path = kConfigName;
        return result;
    }

    std::array<char, kLineBuffer> line{};
    int size = variant == Variant::Editor ? kEditorLineBuffer : kLineBuffer;
    int line_number = 0;
    for (;;) {
        // The end-of-file test follows the read: a last line without a line end is read, not judged.
        char* read = std::fgets(line.data(), size, file.get());
        if (read == nullptr || std::feof(file.get())) break;
        ++line_number;
        if (!judge_line(link, line.data(), variant)) {
            result.status = ConfigStatus::FormatError;
            result.line_number = line_number;
            result.line = line.data();
            return result;
        }
    }
    return result;
}

void read_machine_config(Link& link) {
    MachineConfigResult result = read_machine_config_file(link);
    switch (result.status) {
        case ConfigStatus::Read: return;
        case ConfigStatus::NotFound:
            link.pc.print("\n\n Datei '%s' nicht lesbar !\n", result.path.c_str());
            link.pc.exit_program(1);
        case ConfigStatus::FormatError:
            link.pc.print("\n\n File '%s' hat falsches Format !\n", result.path.c_str());
            link.pc.exit_program(1);
    }
}

std::optional<MachineClass> machine_class_for_model_byte(std::uint8_t model_byte) {
    switch (model_byte) {
        case kModelAt: return MachineClass::At;
        case kModelXt:
        case kModelPc: return MachineClass::Xt;
        case kModel30: return MachineClass::Model30;
        case kModelPcJr: return MachineClass::Xt;
        case kModelXtLater: return MachineClass::Xt;
        default: return std::nullopt;
    }
}

bool apply_model_byte(Link& link) {
    std::uint8_t model_byte = link.pc.peek(pc::memory::kRomBiosSegment, pc::memory::kModelByte);
    if (std::optional<MachineClass> machine_class = machine_class_for_model_byte(model_byte)) {
        link.machine_class = *machine_class;
    }
    return link.machine_class != MachineClass::Unknown;
}

namespace {

// A word and the one character after it, as "%s%*c" reads standard input: leading white space is
// skipped, the word runs to the next white space, which is taken too. Characters beyond the first
// kAnswerWord are read and dropped. Nothing when the input ends before a word.
std::optional<std::string> read_answer_word(pc::Pc& pc) {
    std::optional<std::uint8_t> c = pc.stdin_read_char();
    while (c && std::isspace(*c)) c = pc.stdin_read_char();
    if (!c) return std::nullopt;
    std::string word;
    while (c && !std::isspace(*c)) {
        if (word.size() < kAnswerWord) word.push_back(static_cast<char>(*c));
        c = pc.stdin_read_char();
    }
    return word;
}

}  // namespace

void detect_machine_class(Link& link) {
    while (!apply_model_byte(link)) {
        link.pc.print("\n\n Unbekannter Rechnertyp !!! \n");
        link.pc.print("\n IBM XT- oder AT-kompatibel oder Programmende (X/A/P) ? ");
        std::optional<std::string> word = read_answer_word(link.pc);
        // Input that has ended can give no answer: end as P ends, instead of asking for ever.
        char first = word ? word->front() : 'p';
        if (first == 'x' || first == 'X') {
            link.machine_class = MachineClass::Xt;
        } else if (first == 'a' || first == 'A') {
            link.machine_class = MachineClass::At;
        } else if (first == 'p' || first == 'P') {
            link.pc.print("\n\n");
            link.pc.exit_program(1);
        }
    }
}

}  // namespace glyph::link
