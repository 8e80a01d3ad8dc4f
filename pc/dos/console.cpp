// DOS's console: Ctrl-Break and Ctrl-C, character input, the line typed on standard input, output.
#include "pc/dos/console.h"

#include <algorithm>
#include <string>

#include "pc/bios/data_area.h"

namespace glyph::pc::dos {

namespace {

constexpr std::uint8_t kBell = 0x07, kBackspace = 0x08, kCarriageReturn = 0x0D, kLineFeed = 0x0A;
constexpr std::uint8_t kCtrlC = 0x03;
// DOS's console line buffer (function 0Ah, as the C library's read of handle 0 uses it) holds 128
// bytes with the CR: 127 characters.
constexpr std::size_t kLineCapacity = 127;
constexpr std::string_view kBreakEcho = "^C\r\n";
constexpr int kBreakExitCode = 1;
// The Ctrl-Break markers (0000) skipped in a row at most, should a program have pointed the buffer at a
// run of zeros.
constexpr int kMaxMarkersSkipped = 0x8000;

// A grey key stored with the enhanced keyboard's marker E0h as its character (and a scan code) reads
// through DOS as two bytes, E0h and then the scan code, as 00h and the scan code do for the other
// extended keys (Microsoft Knowledge Base Q57888: the first byte is "either 0xE0 or 0x00"). The character
// E0h typed with Alt and the keypad (scan code 0) is one byte. Only 10h/11h deliver the marker.
constexpr bool is_extended_prefix(KeystrokeWord word) { return (word & 0xFF) == 0xE0 && (word >> 8) != 0; }

}  // namespace

bios::ReadFunctions console_read_functions(hw::Memory const& memory, bool xt_bios) {
    bool const enhanced =
        (memory.read(memory::kBiosDataSegment, memory::kKeyboardFlags3) & bios::flags::kEnhancedKeyboard) != 0;
    return !xt_bios && enhanced ? bios::ReadFunctions::Enhanced : bios::ReadFunctions::Standard;
}

Console::Console(Machine& machine, bios::KeyboardBuffer& buffer, bios::VideoBios& video, ConsoleOutput& output)
    : machine_(machine), buffer_(buffer), video_(video), output_(output) {}

void Console::check_break() {
    bool pending = break_pending_;
    if (!pending) {
        auto word = bios::keyboard_status(buffer_, reading_);
        if (word && (*word & 0xFF) == kCtrlC) {
            buffer_.take();
            pending = true;
        }
    }
    if (!pending) return;
    break_pending_ = false;
    if (auto word = buffer_.peek(); word && *word == 0x0000) buffer_.take();
    if (break_handler_) {
        auto handler_copy = break_handler_;
        handler_copy();
        return;
    }
    output(kBreakEcho);
    throw ProgramExit{kBreakExitCode};
}

bool Console::input_status() {
    check_break();
    if (second_code_) return true;
    machine_.look_for_keystroke();
    check_break();
    // DOS's CON driver skips the Ctrl-Break marker.
    for (int i = 0; i < kMaxMarkersSkipped; ++i) {
        auto word = bios::keyboard_status(buffer_, reading_);
        if (!word) return false;
        if (*word != 0x0000) return true;
        buffer_.take();
    }
    return true;
}

std::optional<std::uint8_t> Console::read_char() {
    check_break();
    if (auto scan = second_code_) {
        second_code_.reset();
        return scan;
    }
    auto word = wait_key();
    if (!word) return std::nullopt;
    auto character = static_cast<std::uint8_t>(*word & 0xFF);
    if (character == 0 || is_extended_prefix(*word)) second_code_ = static_cast<std::uint8_t>(*word >> 8);
    return character;
}

std::optional<std::uint8_t> Console::stdin_read_char() {
    if (stdin_bytes_.empty() && !stdin_ended_) {
        check_break();
        read_line();
    }
    if (stdin_bytes_.empty()) return std::nullopt;
    auto byte = static_cast<std::uint8_t>(stdin_bytes_.front());
    stdin_bytes_.pop_front();
    return byte;
}

// A program's standard output is the C library's stream in text mode, which hands DOS every "\n" as
// CR LF; INT 10h teletype moves a bare LF down a row in the same column. So on the screen each LF
// comes with its CR, and a message after "\n" starts in column 0 as on DOS. To the host's output the
// bytes go as they are: a terminal starts the new line itself, and files and pipes keep Linux line ends.
void Console::write(std::string_view bytes) {
    check_break();
    if (!on_screen_) {
        output(bytes);
        return;
    }
    for (std::size_t line_feed; (line_feed = bytes.find('\n')) != std::string_view::npos;) {
        output(bytes.substr(0, line_feed));
        output("\r\n");
        bytes.remove_prefix(line_feed + 1);
    }
    output(bytes);
}

// The next keystroke, read through the BIOS as DOS reads it; Ctrl-Break and Ctrl-C act while it waits.
// Nothing when none can come any more.
std::optional<KeystrokeWord> Console::wait_key() {
    int markers_skipped = 0;
    for (;;) {
        check_break();
        if (auto word = bios::keyboard_read(buffer_, reading_)) {
            // DOS swallows the word the BIOS stores for Ctrl-Break.
            if (*word == 0x0000 && ++markers_skipped < kMaxMarkersSkipped) continue;
            return word;
        }
        if (!machine_.await_keystroke()) return std::nullopt;
    }
}

// One line typed on the console, as DOS reads it for the C library.
void Console::read_line() {
    std::string line;
    for (;;) {
        auto word = wait_key();
        if (!word) {
            // Input ended: what was typed is delivered, without a line end.
            stdin_bytes_.insert(stdin_bytes_.end(), line.begin(), line.end());
            stdin_ended_ = true;
            return;
        }
        auto character = static_cast<std::uint8_t>(*word & 0xFF);
        if (!stdin_console_) {
            if (character == 0) continue;
            stdin_bytes_.push_back(character == kCarriageReturn ? '\n' : static_cast<char>(character));
            return;
        }
        if (is_extended_prefix(*word)) character = 0;
        switch (character) {
            case 0x00:
            case kLineFeed:
                // Extended keys and Ctrl-Enter do not edit the line.
                break;
            case kCarriageReturn:
                output("\r\n");
                stdin_bytes_.insert(stdin_bytes_.end(), line.begin(), line.end());
                stdin_bytes_.push_back('\n');
                return;
            case kBackspace:
                if (!line.empty()) {
                    line.pop_back();
                    output("\b \b");
                }
                break;
            default:
                if (line.size() >= kLineCapacity) {
                    machine_.beep();
                    break;
                }
                line.push_back(static_cast<char>(character));
                output(std::string_view(line).substr(line.size() - 1));
                break;
        }
    }
}

// Bytes to the console: the screen while the console is on it, else the ConsoleOutput.
void Console::output(std::string_view bytes) {
    if (on_screen_) {
        for (char c : bytes) video_.teletype(static_cast<std::uint8_t>(c));
        return;
    }
    bells_ += static_cast<int>(std::count(bytes.begin(), bytes.end(), static_cast<char>(kBell)));
    output_.write(bytes);
}

}  // namespace glyph::pc::dos
