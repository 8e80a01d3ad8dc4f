// The names the loaders open: "P" before the base name, the extension given on the command line
// dropped, and DECKMIME's set numbers taken from the last character of a name.
#pragma once

#include <string>
#include <string_view>

namespace glyph::loaders {

// C:\DATEN\MEINE.TXT gives C:\DATEN\PMEINE: drive and directory as given, "P", the base name. The
// caller appends ".STR" or ".LCD".
std::string make_load_name(std::string_view argument);

// The value of the argument's last character as a digit (any character: '7' is 7, 'T' is 36); 0 for an
// empty argument.
int set_number_of(std::string_view argument);

// The argument with its last character replaced by the digit of `number` (1..9).
std::string with_set_number(std::string_view argument, int number);

}  // namespace glyph::loaders
