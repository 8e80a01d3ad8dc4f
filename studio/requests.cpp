// The checks and parsers of what comes from outside the studio.
#include "studio/requests.h"

#include <nlohmann/json.hpp>

#include "host/host_encoding.h"

namespace glyph::studio {

namespace {

// Returns a view into the caller's text, which must outlive it; text of only blanks and tabs
// becomes empty.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The match is exact, port included: for port 8080, localhost:8080 passes, but localhost alone or
// localhost:80801 does not.
bool one_of_ours(std::string_view authority, int port) {
    std::string const p = ":" + std::to_string(port);
    return authority == "127.0.0.1" + p || authority == "localhost" + p;
}

}  // namespace

// A bearer token takes precedence, and the cookies are then not looked at. A header of just
// "Bearer " loses its blank in the trim, no longer matches the prefix and falls through to the
// cookies.
std::string request_token(std::string_view authorization, std::string_view cookie) {
    constexpr std::string_view kBearer = "Bearer ";
    authorization = trim(authorization);
    if (authorization.substr(0, kBearer.size()) == kBearer)
        return std::string(trim(authorization.substr(kBearer.size())));
    // Cookies: "a=1; token=XYZ; b=2".
    while (!cookie.empty()) {
        auto const end = cookie.find(';');
        std::string_view pair = trim(cookie.substr(0, end));
        if (pair.substr(0, 6) == "token=") return std::string(pair.substr(6));
        // Must come before remove_prefix: npos + 1 wraps to 0, so the last pair would be read
        // again without end.
        if (end == std::string_view::npos) break;
        cookie.remove_prefix(end + 1);
    }
    return {};
}

// The differences of all bytes are gathered before the answer, so the time taken does not depend
// on where the first mismatch lies. Only a difference in length returns early.
bool token_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    return differ == 0;
}

bool host_allowed(std::string_view host, int port) { return one_of_ours(host, port); }

bool origin_allowed(std::string_view origin, int port) {
    // Browsers leave Origin out of many plain same-origin requests, so its absence is accepted. A
    // present value must name this server over http; the literal null fails at the scheme.
    if (origin.empty()) return true;
    constexpr std::string_view kScheme = "http://";
    if (origin.substr(0, kScheme.size()) != kScheme) return false;
    return one_of_ours(origin.substr(kScheme.size()), port);
}

bool plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters, refusing names with UTF-8 letters.
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// P and the name make the file's DOS name of at most eight characters, as the editor's name field (7).
bool plain_base_name(std::string_view name) {
    if (name.empty() || name.size() > 7) return false;
    for (char c : name) {
        // Explicit ranges keep the result independent of the locale, and without a dot no
        // extension can be given.
        bool const plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string utf8_to_cp437(std::string_view text) { return host::argument_to_cp437(text, host::HostCharset::Utf8); }
std::string cp437_to_utf8(std::string_view bytes) { return host::cp437_to_host(bytes, host::HostCharset::Utf8); }

// The first failed check sets `error` and gives up the whole request. `name` and `board_type` are
// required; `strings` and `pictograms` may be absent and then stay empty. Pass `error` in empty,
// since the list checks below test whether it has been filled.
std::optional<SaveRequest> parse_save_request(std::string_view body, std::string& error) {
    // With exceptions turned off, malformed JSON comes back as a discarded value instead of being
    // thrown.
    auto const doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "the request body is not a JSON object";
        return std::nullopt;
    }
    auto integer = [&](nlohmann::json const& object, char const* field, int low, int high, int& out) {
        auto it = object.find(field);
        if (it == object.end() || !it->is_number_integer()) {
            error = std::string("'") + field + "' must be a whole number";
            return false;
        }
        // The range is checked in the wide type before narrowing to int. An unsigned value from
        // 2^63 up turns negative here and fails the lower bound, which is 0 or 1 in each call.
        auto const v = it->get<long long>();
        if (v < low || v > high) {
            error = std::string("'") + field + "' must be " + std::to_string(low) + " to " + std::to_string(high);
            return false;
        }
        out = static_cast<int>(v);
        return true;
    };
    SaveRequest r;
    auto name = doc.find("name");
    if (name == doc.end() || !name->is_string() || !plain_base_name(name->get<std::string>())) {
        error = "'name' must be 1 to 7 letters, digits, '_' or '-'";
        return std::nullopt;
    }
    r.name = name->get<std::string>();
    if (!integer(doc, "board_type", 0, 4, r.board_type)) return std::nullopt;
    if (auto s = doc.find("strings"); s != doc.end()) {
        if (!s->is_array()) {
            error = "'strings' must be a list";
            return std::nullopt;
        }
        for (auto const& item : *s) {
            StringEdit edit;
            // When `integer` fails it has already written its own message; an `error` still empty
            // means that the item was not an object.
            if (!item.is_object() || !integer(item, "level", 0, 3, edit.level) ||
                !integer(item, "key", 1, 127, edit.key))
                return error.empty() ? (error = "a string must be an object", std::nullopt) : std::nullopt;
            auto text = item.find("text");
            if (text == item.end() || !text->is_string()) {
                error = "a string needs a 'text'";
                return std::nullopt;
            }
            // Converted before the length check, so the limit counts CP437 bytes, one per
            // character: an ä takes two bytes in UTF-8 but one here. The search set below needs
            // its explicit length of 4 because it contains a zero byte.
            edit.text = utf8_to_cp437(text->get<std::string>());
            // A line of a string file: no line ends, no zero byte, at most what the loaders read.
            if (edit.text.find_first_of(std::string_view("\r\n\0\x1A", 4)) != std::string::npos ||
                edit.text.size() > kMaxTextBytes) {
                error = "a string's text may not hold line ends, zero bytes or Ctrl-Z, and at most 280 characters";
                return std::nullopt;
            }
            r.strings.push_back(std::move(edit));
        }
    }
    if (auto p = doc.find("pictograms"); p != doc.end()) {
        if (!p->is_array()) {
            error = "'pictograms' must be a list";
            return std::nullopt;
        }
        for (auto const& item : *p) {
            PictogramEdit edit;
            if (!item.is_object() || !integer(item, "level", 0, 5, edit.level) ||
                !integer(item, "key", 0, 255, edit.key) || !integer(item, "lcd_type", 1, 2, edit.lcd_type))
                return error.empty() ? (error = "a pictogram must be an object", std::nullopt) : std::nullopt;
            auto bytes = item.find("bytes");
            // `lcd_type` has already been limited to 1 or 2, so the 12 bytes belong to type 1.
            std::size_t const size = edit.lcd_type == 2 ? 20 : 12;
            if (bytes == item.end() || !bytes->is_array() || bytes->size() != size) {
                error = "a pictogram needs 'bytes': " + std::to_string(size) + " numbers 0 to 255";
                return std::nullopt;
            }
            for (auto const& b : *bytes) {
                // The type is tested first because get on a string or list would throw.
                if (!b.is_number_integer() || b.get<long long>() < 0 || b.get<long long>() > 255) {
                    error = "a pictogram's bytes must be numbers 0 to 255";
                    return std::nullopt;
                }
                edit.data += static_cast<char>(b.get<int>());
            }
            r.pictograms.push_back(std::move(edit));
        }
    }
    // Entries keep the order of the request, and two for the same level and key are both passed
    // on.
    return r;
}

}  // namespace glyph::studio
