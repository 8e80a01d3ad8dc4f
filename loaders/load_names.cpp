// Building load names: drive and directory kept, extension dropped, "P" before the base name.
//
// The directory part runs up to and including the last "\" or "/" (DOS accepts both); everything before
// it stays as the user wrote it. So a name with a drive but no directory (C:MEINE) stays on that drive's
// current directory (C:PMEINE), and a name in the root (\MEINE) stays in the root (\PMEINE).
#include "loaders/load_names.h"

namespace glyph::loaders {

std::string make_load_name(std::string_view argument) {
    std::size_t base_start = 0;
    if (argument.size() >= 2 && argument[1] == ':') base_start = 2;
    if (auto separator = argument.find_last_of("\\/");
        separator != std::string_view::npos && separator + 1 > base_start) {
        base_start = separator + 1;
    }
    std::string_view const prefix = argument.substr(0, base_start);
    std::string_view base = argument.substr(base_start);
    if (auto dot = base.find_last_of('.'); dot != std::string_view::npos) base = base.substr(0, dot);
    std::string name(prefix);
    name += 'P';
    name += base;
    return name;
}

int set_number_of(std::string_view argument) {
    if (argument.empty()) return 0;
    return static_cast<unsigned char>(argument.back()) - '0';
}

std::string with_set_number(std::string_view argument, int number) {
    std::string result(argument);
    if (!result.empty()) result.back() = static_cast<char>('0' + number);
    return result;
}

}  // namespace glyph::loaders
