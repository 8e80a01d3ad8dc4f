// DOS text mode on a C stream: reading drops the CR of CR LF and ends at Ctrl-Z, writing turns LF into
// CR LF.
//
// The result is a real std::FILE* (glibc's fopencookie over a binary stream), so fgets, fgetc, fscanf
// and the rest of the C library behave on it exactly as they do on any stream: formatted reads see the
// text as a DOS program's C library handed it over.
#pragma once

#include <cstdio>

namespace glyph::pc {

enum class TextDirection : unsigned char { Read, Write };

// How a text read hands its bytes over to the C library. `Fill`: as many as it asks for (a file on
// disk). `ByLine`: a read ends after the line end it reaches, as DOS reads a character device, so a
// line written to a pipe or FIFO is there for the program as soon as its line end is, without waiting
// for the bytes after it.
enum class TextReading : unsigned char { Fill, ByLine };

// Wraps `binary` (opened for reading or writing in binary mode) in a text-mode stream that owns it:
// closing the result closes `binary`. Returns null, leaving `binary` open, when the stream cannot be made.
std::FILE* open_text_stream(std::FILE* binary, TextDirection direction, TextReading reading = TextReading::Fill);

}  // namespace glyph::pc
