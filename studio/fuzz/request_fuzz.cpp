// What the studio takes from a request, on any bytes: the save body, the token headers, the checks of
// Host, Origin and file names. The first byte picks which.
#include <cstddef>
#include <cstdint>
#include <string>

#include "studio/requests.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view const rest(reinterpret_cast<char const*>(data + 1), size - 1);
    using namespace glyph::studio;
    switch (data[0] % 4) {
        case 0: {
            std::string error;
            auto r = parse_save_request(rest, error);
            if (r) {
                for (auto const& s : r->strings)
                    if (s.text.size() > kMaxTextBytes) __builtin_trap();
            }
            break;
        }
        case 1: {
            auto const half = rest.size() / 2;
            (void)request_token(rest.substr(0, half), rest.substr(half));
            break;
        }
        case 2:
            (void)host_allowed(rest, 8080);
            (void)origin_allowed(rest, 8080);
            break;
        default:
            (void)plain_file_name(rest);
            (void)plain_base_name(rest);
            (void)utf8_to_cp437(rest);
            break;
    }
    return 0;
}
