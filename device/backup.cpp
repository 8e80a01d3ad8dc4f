#include "device/backup.h"

#include <fstream>
#include <sstream>

#include "device/state_file.h"

namespace glyph::device {

std::string backup_text(Memory const& memory) { return format_state(memory); }

namespace {

std::optional<std::filesystem::path> free_name(std::filesystem::path const& base) {
    std::error_code ec;
    if (!std::filesystem::exists(base, ec)) return base;
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path candidate = base.string() + "." + std::to_string(n);
        if (!std::filesystem::exists(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

RestoreResult restore_keyboard(std::filesystem::path const& state, std::string_view text, std::string const& source) {
    RestoreResult r;
    std::string error;
    auto memory = parse_state(text, error);
    if (!memory) {
        r.error = source + " is not a keyboard backup: " + error;
        return r;
    }
    std::error_code ec;
    if (std::filesystem::exists(state, ec)) {
        auto copy = free_name(state.string() + ".before-restore");
        if (!copy) {
            r.error = "no free name for a copy of " + state.string() + "; nothing restored";
            return r;
        }
        std::ifstream in(state, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        if (!in && !in.eof()) {
            r.error = "cannot read " + state.string() + " to keep a copy; nothing restored";
            return r;
        }
        if (!write_file_atomically(*copy, old.str(), error)) {
            r.error = "cannot keep a copy of the keyboard (" + error + "); nothing restored";
            return r;
        }
        r.kept_copy = copy;
    }
    if (!save_state(state, *memory, error)) {
        r.error = error;
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace glyph::device
