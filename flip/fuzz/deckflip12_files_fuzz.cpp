// DECKFLIP12 run whole on a virtual PC, on random PTEST.STR, PTEST.LCD and PTEST.CHR in a folder of its
// own. The first two bytes cut the input into the three files; a missing file is one of the cases too
// (a length byte of 255).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "flip/deckflip12.h"
#include "host/test_kit.h"
#include "pc/dos/dos_files.h"
#include "pc/testing/temp_dir.h"
#include "pc/user_io/user_io.h"
#include "pc/virtual_pc.h"

namespace {

// The folder (in memory where the machine has /dev/shm: the converted files are flushed to the disk,
// and a disk's flushes and file creation were most of an input's time) and its DOS files are made once
// per process. Each input empties the folder first, so a file left out is missing, not left from the
// input before; the PC is new for each input.
std::filesystem::path fast_root() {
    std::error_code ec;
    return ::access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm") : std::filesystem::temp_directory_path(ec);
}

struct Fixed {
    glyph::testkit::TempDir dir{"deckflip12-files-fuzz", fast_root()};
    glyph::pc::DosFiles files{{.drives = {}, .working_directory = dir.path()}};
};

Fixed& fixed() {
    static Fixed f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    if (size < 2) return 0;
    std::string_view rest(reinterpret_cast<char const*>(data + 2), size - 2);
    std::size_t first = std::min<std::size_t>(data[0], rest.size());
    std::size_t second = std::min<std::size_t>(data[1], rest.size() - first);
    Fixed& f = fixed();
    std::error_code ec;
    for (auto const& entry : std::filesystem::directory_iterator(f.dir.path(), ec))
        std::filesystem::remove(entry.path(), ec);
    if (data[0] != 255) f.dir.write("PTEST.STR", rest.substr(0, first));
    if (data[1] != 255) f.dir.write("PTEST.LCD", rest.substr(first, second));
    f.dir.write("PTEST.CHR", rest.substr(first + second));
    glyph::pc::ScriptedInput input;
    glyph::pc::CapturedOutput output;
    glyph::pc::VirtualPc pc(glyph::host::machine_config(glyph::host::Path::At, 'k', false).machine, f.files, input,
                            output);
    int code = glyph::pc::run_program(glyph::flip::deckflip12, pc, {"test"});
    if (code != 0 && code != 1) std::abort();
    return 0;
}
