// Code page 437 at the host boundary: arguments in, standard output out.
#include "host/host_encoding.h"

#include "pc/term/cp437.h"
#include "pc/term/screen_renderer.h"

namespace glyph::host {

HostCharset host_charset_from_environment() {
    // One reading of the locale for the screen and for the boundary.
    return term::charset_from_environment() == term::Charset::Utf8 ? HostCharset::Utf8 : HostCharset::Bytes;
}

namespace {

// The code point of the UTF-8 sequence at the start of `text` and its length; nothing when the bytes
// there are not a complete, shortest-form UTF-8 sequence (RFC 3629).
std::optional<std::pair<char32_t, std::size_t>> utf8_at(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char const lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = code << 6 | (byte(i) & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return std::pair{code, length};
}

}  // namespace

std::string argument_to_cp437(std::string_view argument, HostCharset charset) {
    if (charset != HostCharset::Utf8) return std::string(argument);
    std::string out;
    out.reserve(argument.size());
    while (!argument.empty()) {
        auto const c = static_cast<unsigned char>(argument.front());
        if (c < 0x80) {
            out += static_cast<char>(c);
            argument.remove_prefix(1);
            continue;
        }
        auto const decoded = utf8_at(argument);
        if (!decoded) {
            out += static_cast<char>(c);
            argument.remove_prefix(1);
            continue;
        }
        // Only 80-FF: the screen glyphs of the control positions (☺, ♥, ...) stay what they look like,
        // characters the code page lacks.
        auto const cp437 = term::cp437_from_unicode(decoded->first);
        out += cp437 && *cp437 >= 0x80 ? static_cast<char>(*cp437) : '?';
        argument.remove_prefix(decoded->second);
    }
    return out;
}

std::string cp437_to_host(std::string_view bytes, HostCharset charset) {
    if (charset != HostCharset::Utf8) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out.append(term::cp437_to_utf8(byte));
        }
    }
    return out;
}

void HostEncodingOutput::write(std::string_view bytes) {
    if (charset_ != HostCharset::Utf8) {
        out_.write(bytes);
        return;
    }
    out_.write(cp437_to_host(bytes, charset_));
}

}  // namespace glyph::host
