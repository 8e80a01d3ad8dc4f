// DECKPOKE: raw command sequences from the command line or a command file.
//
// Argument mode sends one sequence of up to 30 bytes; file mode sends one sequence per line, each
// framed by the keyboard's command mode. The program knows nothing of what the bytes mean.
#include "poke/poke.h"

#include <array>

#include "link/link.h"

namespace glyph::poke {

namespace {

constexpr int kMaxBytes = 30;
constexpr int kArgumentWait = 100;
constexpr int kLineWait = 50;

constexpr int kFormInvalid = 0;
constexpr int kFormDecimal = 1;
constexpr int kFormHexadecimal = 2;
constexpr int kFormQuoted = 3;

void print_banner(pc::Pc& pc) { pc.print("\n Glyph-Deck - Hilfsprogramm  DECKPOKE   (Version 1.31) "); }

[[noreturn]] void usage(pc::Pc& pc) {
    pc.print("\n\n Aufruf: 'DECKPOKE <Befehlssequenz (max. 30 Byte)> '\n");
    pc.print("   oder: 'DECKPOKE <Dateiname> '\n");
    pc.exit_program(1);
}

// One sequence: the bytes collected so far and a terminating zero.
struct Sequence {
    std::array<std::uint8_t, kMaxBytes + 1> bytes{};
    int size = 0;
};

int argument_mode(link::Link& link, std::vector<std::string> const& args) {
    Sequence sequence;
    for (std::string const& arg : args) {
        int form = classify_token(arg);
        std::optional<std::uint8_t> value = form == kFormInvalid ? std::nullopt : convert_token(arg, form);
        // Nothing is sent when any argument is not a byte.
        if (!value) usage(link.pc);
        sequence.bytes[static_cast<std::size_t>(sequence.size++)] = *value;
    }
    link::enter_command_mode(link);
    link::send_sequence(link, sequence.size + 1, sequence.bytes.data());
    link::busy_wait(link, kArgumentWait);
    link::leave_command_mode(link);
    link::leave_command_mode(link);
    return 0;
}

int file_mode(link::Link& link, std::string const& name) {
    pc::Pc& pc = link.pc;
    pc::FilePtr file(pc.open_file(name, pc::FileMode::ReadText));
    if (!file) {
        pc.print("\n\n File '%s' nicht lesbar !\n", name.c_str());
        pc.exit_program(1);
    }
    Sequence sequence;
    bool conversion_failed = false;
    std::array<char, kMaxTokenLength + 1> token{};
    while (!std::feof(file.get()) && !std::ferror(file.get()) && !conversion_failed) {
        int ending = read_token(token.data(), kMaxTokenLength, file.get());
        bool has_token = ending == kTokenAtBlank || (ending == kTokenAtLineEnd && token[0] != '\0');
        // Tokens beyond the 30th of a line are read and ignored unclassified.
        if (has_token && sequence.size < kMaxBytes) {
            int form = classify_token(token.data());
            if (form == kFormInvalid) {
                pc.print("\n\n File '%s' hat falsches Format !", name.c_str());
                pc.print("\n (Gefundener Fehler: >-%s-<)\n", token.data());
                pc.exit_program(1);
            }
            std::optional<std::uint8_t> value = convert_token(token.data(), form);
            if (value) {
                sequence.bytes[static_cast<std::size_t>(sequence.size++)] = *value;
            } else {
                conversion_failed = true;
            }
        }
        if (ending == kTokenAtLineEnd || ending == kTokenLineSkipped) {
            link::enter_command_mode(link);
            sequence.bytes[static_cast<std::size_t>(sequence.size)] = 0;
            link::send_sequence(link, sequence.size + 1, sequence.bytes.data());
            link::busy_wait(link, kLineWait);
            link::leave_command_mode(link);
            sequence.size = 0;
        }
    }
    // A file that broke off (a device or pipe that never ends stops at the DOS files' limit, a read
    // error) was not read to its end: not an end without error.
    if (std::ferror(file.get())) {
        pc.print("\n\n File '%s' nicht lesbar !\n", name.c_str());
        pc.exit_program(1);
    }
    return 0;
}

}  // namespace

int classify_token(std::string_view token) {
    if (token.size() >= 3 && token[0] == '\'' && token[2] == '\'') return kFormQuoted;
    if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) return kFormHexadecimal;
    if (!token.empty() && token[0] >= '0' && token[0] <= '9') return kFormDecimal;
    return kFormInvalid;
}

std::optional<std::uint8_t> convert_token(std::string_view token, int form) {
    std::string text(token);
    switch (form) {
        case kFormDecimal: {
            int value = 0;
            if (std::sscanf(text.c_str(), "%d", &value) != 1) return std::nullopt;
            return static_cast<std::uint8_t>(value & 0xFF);
        }
        case kFormHexadecimal: {
            // The prefix becomes blanks, which the formatted read skips.
            text[0] = ' ';
            text[1] = ' ';
            unsigned int value = 0;
            if (std::sscanf(text.c_str(), "%x", &value) != 1) return std::nullopt;
            return static_cast<std::uint8_t>(value & 0xFF);
        }
        case kFormQuoted: {
            char c = text[1];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            return static_cast<std::uint8_t>(c);
        }
        default: return std::nullopt;
    }
}

int read_token(char* buffer, int max_length, std::FILE* file) {
    enum class End : std::uint8_t { EndOfFile, LineFeed, Blank, Semicolon };
    int length = 0;
    End end = End::Blank;
    for (;;) {
        int c = std::fgetc(file);
        if (c == EOF) {
            end = End::EndOfFile;
            break;
        }
        if (c == '\n') {
            end = End::LineFeed;
            break;
        }
        if (c == ' ') {
            end = End::Blank;
            break;
        }
        if (c == ';') {
            end = End::Semicolon;
            break;
        }
        buffer[length++] = static_cast<char>(c);
        // A full token ends as a blank would; the rest of the run is the next token.
        if (length == max_length) {
            end = End::Blank;
            break;
        }
    }
    buffer[length] = '\0';
    if (end == End::EndOfFile) return kTokenAtEndOfFile;
    if ((length == 0 && end == End::Blank) || end == End::Semicolon) {
        // The rest of the line goes, up to its line feed or the end of the file.
        int c;
        do {
            c = std::fgetc(file);
        } while (c != '\n' && c != EOF);
        return kTokenLineSkipped;
    }
    return end == End::LineFeed ? kTokenAtLineEnd : kTokenAtBlank;
}

int deckpoke(pc::Pc& pc, std::vector<std::string> const& args) {
    print_banner(pc);
    if (args.empty() || args.size() > kMaxBytes) usage(pc);

    link::Link link{.pc = pc, .client = link::Client::Deckpoke};
    link::read_machine_config(link);
    link::detect_machine_class(link);
    link::require_programmable(link, link::identification_query(link));

    if (classify_token(args.front()) != kFormInvalid) return argument_mode(link, args);
    return file_mode(link, args.front());
}

}  // namespace glyph::poke
