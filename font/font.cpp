// DECKFONT: the character-set loader.
//
// A run with a file sends two command-mode groups: first every character record and the
// acknowledgement wait, then the plane selection, the two key definitions (for keyboards that need
// them) and the closing command. A run with a plane alone sends only the second group, without the
// key definitions.
#include "font/font.h"

#include "link/bitmap.h"
#include "link/command_builders.h"

namespace glyph::font {

namespace {

constexpr int kNarrowBytes = 12;
constexpr int kWideBytes = 20;
constexpr int kWideKind = 2;
constexpr int kHeaderLines = 3;
// A header line keeps at most this many bytes besides its terminator; the rest of a longer line is
// read as record data.
constexpr int kHeaderLineBytes = 62;
constexpr int kCharacterWait = 20;
constexpr int kFirstPlaneCodes = 128;

// The two key definitions that keyboards other than the ones answering k, l, m, comma, n, o get
// after a character set: key 0x72 first, then key 0x73.
constexpr std::uint8_t kProgram72[] = {0x8D, 0x05, 0x02, 0x8D, 0x06, 0x02, 0x8D, 0x07, 0x02};
constexpr std::uint8_t kProgram73[] = {0x4D, 0x15, 0x49, 0x71, 0x8D, 0x01, 0x02, 0x8D,
                                       0x02, 0x02, 0x8D, 0x04, 0x02, 0x46, 0x72};
// 1B 4B 72 09 ... (13 bytes) and 1B 4B 73 0F ... (19 bytes).
constexpr link::Command kKeyDefinition72 = link::command::key_program(0x72, kProgram72);
constexpr link::Command kKeyDefinition73 = link::command::key_program(0x73, kProgram73);
static_assert(kKeyDefinition72.size() == 13 && kKeyDefinition73.size() == 19);

constexpr std::string_view kWithoutKeyDefinitions = "klm,no";

void print_banner(pc::Pc& pc) { pc.print("\n Glyph-Deck - Hilfsprogramm  DECKFONT   (Version 1.31) "); }

[[noreturn]] void usage(pc::Pc& pc) {
    pc.print("\n\n Aufruf: 'DECKFONT <Zeichensatzebene> [<Zeichensatzname>]'\n");
    pc.exit_program(1);
}

std::int16_t read_plane(pc::Pc& pc, std::string const& arg) {
    int plane = 0;
    if (std::sscanf(arg.c_str(), "%d", &plane) != 1) usage(pc);
    return static_cast<std::int16_t>(plane);
}

}  // namespace

std::string build_set_file_name(std::string_view name) {
    std::string_view drive;
    if (name.size() >= 2 && name[1] == ':') {
        drive = name.substr(0, 2);
        name.remove_prefix(2);
    }
    std::size_t last_separator = name.find_last_of("\\/");
    std::string_view directory =
        last_separator == std::string_view::npos ? std::string_view{} : name.substr(0, last_separator + 1);
    std::string_view file = name.substr(directory.size());
    std::string_view base = file.substr(0, std::min(file.size(), file.rfind('.')));

    std::string result;
    if (directory.empty()) {
        // A drive alone ("C:ROMAN") names that drive's current directory: no backslash after it.
        result.append(drive);
    } else {
        // The directory as written, without its closing separator; "\ROMAN" thus stays in the
        // current directory, as it always has.
        directory.remove_suffix(1);
        std::string part = std::string(drive) + std::string(directory);
        result = part;
        if (!part.empty()) result.push_back('\\');
    }
    result.push_back('P');
    result.append(base);
    return result;
}

void skip_header_line(std::FILE* file) {
    std::fgetc(file);
    std::array<char, kHeaderLineBytes> kept{};
    for (int stored = 0; stored < kHeaderLineBytes; ++stored) {
        int c = std::fgetc(file);
        if (c == EOF || c == '\n' || c == 0) break;
        kept[static_cast<std::size_t>(stored)] = static_cast<char>(c);
    }
}

void send_character(FontRun& run, int kind) {
    CharacterRecord const& record = run.record;
    int size = kind == kWideKind ? kWideBytes : kNarrowBytes;
    int code = record.code;
    int plane = run.plane;
    if (code >= kFirstPlaneCodes) {
        code -= kFirstPlaneCodes;
        plane += 1;
    }
    std::array<std::uint8_t, kWideBytes> bitmap{};
    for (int i = 0; i < size; ++i) {
        std::uint8_t b = record.bitmap[static_cast<std::size_t>(i)];
        bitmap[static_cast<std::size_t>(i)] = kind == kWideKind ? link::mirror_bits(b) : b;
    }
    using link::command::low_byte;
    link::send_sequence(run.link,
                        link::command::bitmap_packet(low_byte(code), low_byte(plane),
                                                     std::span(bitmap.data(), static_cast<std::size_t>(size))));
    link::busy_wait(run.link, kCharacterWait);
}

void load_character_set(FontRun& run) {
    pc::Pc& pc = run.link.pc;
    run.set_file_name += ".CHR";
    pc::FilePtr file(pc.open_file(run.set_file_name, pc::FileMode::ReadBinary));
    if (!file) {
        pc.print("\n\n File '%s' nicht lesbar !\n", run.set_file_name.c_str());
        pc.exit_program(1);
    }
    for (int line = 0; line < kHeaderLines; ++line) skip_header_line(file.get());

    link::enter_command_mode(run.link);
    while (!std::feof(file.get()) && !run.format_error) {
        run.record = CharacterRecord{};
        CharacterRecord& record = run.record;
        int numbers = std::fscanf(file.get(), "%d %d %d", &record.plane, &record.code, &record.kind);
        std::fgetc(file.get());  // the separator
        if (numbers < 3 && !std::feof(file.get())) {
            run.format_error = true;
            break;
        }
        int size = record.kind == kWideKind ? kWideBytes : kNarrowBytes;
        int read = 0;
        while (read < size) {
            int c = std::fgetc(file.get());
            if (c == EOF) break;
            record.bitmap[static_cast<std::size_t>(read++)] = static_cast<std::uint8_t>(c);
        }
        // A record cut short by the end of the file is dropped.
        if (read < size) break;
        if (run.plane == 0) run.plane = static_cast<std::int16_t>(record.plane);
        send_character(run, record.kind);
    }
    link::acknowledgement_wait(run.link);
    link::leave_command_mode(run.link);
    // A file that broke off (a device or pipe that never ends stops at the DOS files' limit, a read
    // error) was not read: it is not reported as loaded.
    bool const broke_off = std::ferror(file.get()) != 0;
    file.reset();
    if (broke_off) {
        pc.print("\n\n File '%s' nicht lesbar !\n", run.set_file_name.c_str());
        pc.exit_program(1);
    }
    if (run.format_error) {
        pc.print("\n\n File '%s' hat falsches Format !\n", run.set_file_name.c_str());
        pc.exit_program(1);
    }
}

void select_planes(FontRun& run) {
    using link::command::low_byte;
    using link::command::register_write;
    link::send_sequence(run.link, register_write(link::Register::LowPlane, low_byte(run.plane)));
    link::send_sequence(run.link, register_write(link::Register::HighPlane, low_byte(run.plane + 1)));
}

int deckfont(pc::Pc& pc, std::vector<std::string> const& args) {
    print_banner(pc);
    if (args.empty()) usage(pc);

    FontRun run{.link = link::Link{.pc = pc, .client = link::Client::Deckfont}};
    link::read_machine_config(run.link);
    link::detect_machine_class(run.link);
    run.answer = link::identification_query(run.link);
    link::require_programmable(run.link, run.answer);
    bool key_definitions = kWithoutKeyDefinitions.find(static_cast<char>(run.answer)) == std::string_view::npos;

    if (args.size() == 1) {
        run.plane = read_plane(pc, args[0]);
        link::enter_command_mode(run.link);
        select_planes(run);
        link::send_closing_command(run.link);
        link::leave_command_mode(run.link);
        return 0;
    }
    if (args.size() == 2) {
        run.plane = read_plane(pc, args[0]);
        run.set_file_name = build_set_file_name(args[1]);
        load_character_set(run);
        link::enter_command_mode(run.link);
        select_planes(run);
        if (key_definitions) {
            link::send_sequence(run.link, kKeyDefinition72);
            link::send_sequence(run.link, kKeyDefinition73);
        }
        link::send_closing_command(run.link);
        link::leave_command_mode(run.link);
        return 0;
    }
    usage(pc);
}

}  // namespace glyph::font
