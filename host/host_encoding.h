// Where the host meets the DOS world: the user's text encoding on one side, code page 437 on the other.
//
// The programs see their command-line arguments and write their messages in code page 437, as on DOS.
// Under a UTF-8 locale (LC_ALL, LC_CTYPE or LANG, the first one set, names UTF-8) the host converts:
// arguments from UTF-8 into code page 437 before the program sees them, so that `deckask Frage äö`
// accepts the ä typed on the terminal (which arrives as code page 437 0x84), and the program's standard
// output from code page 437 into UTF-8, to the terminal and to pipes and files alike, so that umlauts
// print as the user's tools read them. Under the C/POSIX locale, or any other, both pass byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "pc/user_io/user_io.h"

namespace glyph::host {

enum class HostCharset : std::uint8_t {
    Utf8,   // the locale's encoding is UTF-8: convert
    Bytes,  // C/POSIX or another: bytes as they are
};

// The locale's encoding as the environment gives it.
HostCharset host_charset_from_environment();

// An argument as the DOS program receives it. Under UTF-8: ASCII stays, every other character becomes
// its code page 437 byte, a character the code page lacks becomes '?', and a byte that is not UTF-8
// (a name from another encoding) is kept as it is.
std::string argument_to_cp437(std::string_view argument, HostCharset charset);

// Standard output as the user's side receives it. Under UTF-8: ASCII (the control codes included: line
// ends, BEL, backspace keep their meaning) stays, 80-FF become the characters they are in code page 437.
std::string cp437_to_host(std::string_view bytes, HostCharset charset);

// A ConsoleOutput that converts with cp437_to_host before handing the bytes on.
class HostEncodingOutput final : public pc::ConsoleOutput {
public:
    HostEncodingOutput(pc::ConsoleOutput& out, HostCharset charset) : out_(out), charset_(charset) {}
    void write(std::string_view bytes) override;
    void flush() override { out_.flush(); }

private:
    pc::ConsoleOutput& out_;
    HostCharset charset_;
};

}  // namespace glyph::host
