// DOS text mode through fopencookie: the decoding and encoding state of one stream.
#include "pc/dos/text_stream.h"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace glyph::pc {
namespace {

// Ctrl-Z ends a text file for DOS's C libraries, wherever it stands.
constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCr = '\r';
constexpr unsigned char kLf = '\n';

struct TextCookie {
    std::FILE* binary = nullptr;
    bool cr_pending = false;  // a CR was read; the next byte decides whether it is dropped
    bool ended = false;       // Ctrl-Z or the end of the binary stream was reached
    bool by_line = false;     // a read ends after a line end (TextReading::ByLine)
    off64_t position = 0;     // bytes delivered to (or accepted from) the reader or writer
};

ssize_t text_read(void* cookie_ptr, char* buffer, std::size_t size) {
    auto& cookie = *static_cast<TextCookie*>(cookie_ptr);
    std::size_t out = 0;
    while (out < size && !cookie.ended) {
        int next = std::fgetc(cookie.binary);
        if (next == EOF) {
            if (std::ferror(cookie.binary) && out == 0) return -1;
            cookie.ended = true;
            // A CR that stands last in the file has no LF to belong to: it is kept.
            if (cookie.cr_pending) {
                buffer[out++] = static_cast<char>(kCr);
                cookie.cr_pending = false;
            }
            break;
        }
        auto byte = static_cast<unsigned char>(next);
        if (cookie.cr_pending) {
            cookie.cr_pending = false;
            if (byte == kLf) {
                buffer[out++] = static_cast<char>(kLf);
                if (cookie.by_line) break;
                continue;
            }
            buffer[out++] = static_cast<char>(kCr);
            if (out == size) {
                // No room for this byte now: give it back for the next read.
                std::ungetc(next, cookie.binary);
                break;
            }
        }
        if (byte == kCtrlZ) {
            cookie.ended = true;
            break;
        }
        if (byte == kCr) {
            cookie.cr_pending = true;
            continue;
        }
        buffer[out++] = static_cast<char>(byte);
        if (byte == kLf && cookie.by_line) break;
    }
    cookie.position += static_cast<off64_t>(out);
    return static_cast<ssize_t>(out);
}

ssize_t text_write(void* cookie_ptr, const char* buffer, std::size_t size) {
    auto& cookie = *static_cast<TextCookie*>(cookie_ptr);
    for (std::size_t i = 0; i < size; ++i) {
        if (buffer[i] == '\n' && std::fputc(kCr, cookie.binary) == EOF) return i == 0 ? -1 : static_cast<ssize_t>(i);
        if (std::fputc(static_cast<unsigned char>(buffer[i]), cookie.binary) == EOF) {
            return i == 0 ? -1 : static_cast<ssize_t>(i);
        }
    }
    cookie.position += static_cast<off64_t>(size);
    return static_cast<ssize_t>(size);
}

// Text streams know where they are (ftell) and can go back to their start (rewind); any other seek
// would need the byte offset of a decoded position, which DOS text mode does not keep either.
int text_seek(void* cookie_ptr, off64_t* offset, int whence) {
    auto& cookie = *static_cast<TextCookie*>(cookie_ptr);
    if (whence == SEEK_CUR && *offset == 0) {
        *offset = cookie.position;
        return 0;
    }
    if (whence == SEEK_SET && *offset == 0) {
        if (std::fflush(cookie.binary) != 0 || std::fseek(cookie.binary, 0, SEEK_SET) != 0) return -1;
        cookie.cr_pending = false;
        cookie.ended = false;
        cookie.position = 0;
        return 0;
    }
    errno = EINVAL;
    return -1;
}

int text_close(void* cookie_ptr) {
    std::unique_ptr<TextCookie> cookie(static_cast<TextCookie*>(cookie_ptr));
    return std::fclose(cookie->binary) == 0 ? 0 : -1;
}

}  // namespace

std::FILE* open_text_stream(std::FILE* binary, TextDirection direction, TextReading reading) {
    if (binary == nullptr) return nullptr;
    auto cookie = std::unique_ptr<TextCookie>(new (std::nothrow) TextCookie{});
    if (!cookie) return nullptr;
    cookie->binary = binary;
    cookie->by_line = reading == TextReading::ByLine;
    cookie_io_functions_t functions{};
    functions.seek = text_seek;
    functions.close = text_close;
    if (direction == TextDirection::Read) {
        functions.read = text_read;
    } else {
        functions.write = text_write;
    }
    std::FILE* stream = fopencookie(cookie.get(), direction == TextDirection::Read ? "r" : "w", functions);
    if (stream == nullptr) return nullptr;
    cookie.release();
    return stream;
}

}  // namespace glyph::pc
