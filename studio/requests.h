// What the studio takes from outside: the checks every request passes (token, Host, Origin), the names
// of files in the working directory, and the bodies of the requests that change something. Pure
// functions of their input, so the tests and the fuzz target call them without a server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyph::studio {

// The largest request body taken (an image or a font file, or a save of a whole keyboard): 4 MiB.
constexpr std::size_t kMaxBodyBytes = 4u * 1024u * 1024u;
// What a key string may hold as key bytes, as the loaders and the editor cut it.
constexpr std::size_t kMaxKeyBytes = 126;
// What a string of a save may hold as text: its record (level, key and line end around it) fits the
// 300-byte line the editor's save reads its work files with.
constexpr std::size_t kMaxTextBytes = 280;

// The token from "Authorization: Bearer TOKEN" or, failing that, the cookie "token". Empty when neither.
std::string request_token(std::string_view authorization, std::string_view cookie);
// Compared in constant time (the length is no secret).
bool token_equal(std::string_view a, std::string_view b);
// The Host header names this server: 127.0.0.1:PORT or localhost:PORT (a name that resolves elsewhere
// is how a page of another site reaches a loopback server: DNS rebinding).
bool host_allowed(std::string_view host, int port);
// The Origin of a POST: absent (a script) or this server's own.
bool origin_allowed(std::string_view origin, int port);

// A name of a file directly in the working directory: no folder part, not "." or "..", no control
// characters, at most 255 bytes.
bool plain_file_name(std::string_view name);
// A base name for saved files, as the editor takes it: letters, digits, "_" and "-", at most 8.
bool plain_base_name(std::string_view name);

struct StringEdit {
    int level = 0;
    int key = 0;
    std::string text;  // the editor's notation, code page 437: characters and "^nnn" key codes
};
struct PictogramEdit {
    int level = 0;
    int key = 0;
    int lcd_type = 1;  // 1: 8 x 12, one byte per row; 2: 20 x 8, one byte per column
    std::string data;  // 12 or 20 bytes as pictogram files hold them
};
struct SaveRequest {
    std::string name;  // the base name: files "P" name ".STR", ".LCD", ".CHR"
    int board_type = 0;
    std::vector<StringEdit> strings;
    std::vector<PictogramEdit> pictograms;
};

// The body of POST /api/save (JSON, texts in UTF-8 turned into code page 437); nothing and a reason
// when it is not one.
std::optional<SaveRequest> parse_save_request(std::string_view body, std::string& error);

// The UTF-8 of the page as code page 437 (a character the code page lacks becomes '?').
std::string utf8_to_cp437(std::string_view text);
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace glyph::studio
