// A bare machine for the fuzz targets: a virtual PC with a temporary working directory, scripted
// keys and captured output, and no keyboard on its cable (the fuzzers drive parsers, not the link).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "pc/user_io/user_io.h"
#include "pc/dos/dos_files.h"
#include "pc/virtual_pc.h"

namespace glyph::link::fuzzing {

inline std::filesystem::path const& fuzz_directory() {
    static const std::filesystem::path dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphdeck-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return dir;
}

struct FuzzMachine {
    explicit FuzzMachine(std::uint8_t model_byte = 0xFE)
        : files(pc::DosFiles::Config{.drives = {}, .working_directory = fuzz_directory()}),
          pc(pc::MachineConfig{.model_byte = model_byte}, files, input, output) {
        pc.set_stdin_is_console(false);
    }
    void write_file(std::string_view name, std::string_view bytes) {
        std::ofstream out(fuzz_directory() / std::string(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    pc::DosFiles files;
    pc::ScriptedInput input;
    pc::CapturedOutput output;
    pc::VirtualPc pc;
};

}  // namespace glyph::link::fuzzing
