// Code page 437 at the host boundary: arguments in, standard output out.
#include "host/host_encoding.h"

#include "pc/term/cp437.h"
#include "pc/term/screen_renderer.h"

namespace glyph::host {

HostCharset host_charset_from_environment() {
    // One reading of the locale for the screen and for the boundary.
    return term::charset_from_environment() == term::Charset::Utf8 ? HostCharset::Utf8 : HostCharset::Bytes;
}

std::string argument_to_cp437(std::string_view argument, HostCharset charset) {
    return charset == HostCharset::Utf8 ? term::utf8_string_to_cp437(argument) : std::string(argument);
}

std::string cp437_to_host(std::string_view bytes, HostCharset charset) {
    return charset == HostCharset::Utf8 ? term::cp437_high_to_utf8(bytes) : std::string(bytes);
}

void HostEncodingOutput::write(std::string_view bytes) {
    if (charset_ != HostCharset::Utf8) {
        out_.write(bytes);
        return;
    }
    out_.write(cp437_to_host(bytes, charset_));
}

}  // namespace glyph::host
