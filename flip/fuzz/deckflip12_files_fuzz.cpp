// DECKFLIP12 run whole on a virtual PC, on random PTEST.STR, PTEST.LCD and PTEST.CHR in a temporary
// directory. The first two bytes cut the input into the three files; a missing file is one of the
// cases too (a length byte of 255).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "flip/deckflip12.h"
#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/virtual_pc.h"

namespace {

std::filesystem::path const& work_directory() {
    static std::filesystem::path const directory = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "deckflip12-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return directory;
}

void put(std::string const& name, std::string_view bytes, bool present) {
    auto path = work_directory() / name;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    if (present)
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<char const*>(data + 2), size - 2);
    std::size_t first = std::min<std::size_t>(data[0], rest.size());
    std::size_t second = std::min<std::size_t>(data[1], rest.size() - first);
    put("PTEST.STR", rest.substr(0, first), data[0] != 255);
    put("PTEST.LCD", rest.substr(first, second), data[1] != 255);
    put("PTEST.CHR", rest.substr(first + second), true);

    glyph::pc::DosFiles files({.drives = {}, .working_directory = work_directory()});
    glyph::pc::ScriptedInput input;
    glyph::pc::CapturedOutput output;
    glyph::pc::VirtualPc pc(glyph::pc::MachineConfig{}, files, input, output);
    int code = glyph::pc::run_program(glyph::flip::deckflip12, pc, {"test"});
    if (code != 0 && code != 1) std::abort();
    return 0;
}
