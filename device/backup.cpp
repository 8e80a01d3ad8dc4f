#include "device/backup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "device/key_table.h"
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

bool read_backup_input(std::string const& source, std::string& text, std::string& error) {
    std::string const name = source == "-" ? "standard input" : source;
    int fd = source == "-" ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + source + ": " + std::strerror(errno);
        return false;
    }
    auto const too_large = [&] {
        error = name + " is not a keyboard backup: it holds more than " + std::to_string(kMaxBackupBytes >> 20) +
                " MiB, the most a backup can hold; nothing restored";
    };
    // A regular file says its size at once; a device or a pipe is read in pieces and stopped one byte
    // past the limit, since it may never end.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > kMaxBackupBytes) {
        too_large();
        if (fd != STDIN_FILENO) ::close(fd);
        return false;
    }
    text.clear();
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxBackupBytes) {
            too_large();
            ok = false;
            break;
        }
    }
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) text.clear();
    return ok;
}

std::optional<Memory> parse_backup(std::string_view text, std::string const& source, std::string& error) {
    std::string why;
    auto memory = parse_state(text, why);
    if (!memory) error = source + " is not a keyboard backup: " + why;
    return memory;
}

std::string model_words(char model) {
    return "model " + std::string(1, model) + " (board type " + std::to_string(board_type(model)) + ")";
}

RestoreResult restore_keyboard(std::filesystem::path const& state, std::string_view text, std::string const& source) {
    RestoreResult r;
    auto memory = parse_backup(text, source, r.error);
    if (!memory) return r;
    return restore_keyboard(state, *memory);
}

RestoreResult restore_keyboard(std::filesystem::path const& state, Memory const& backup) {
    RestoreResult r;
    std::string error;
    auto const* memory = &backup;
    // A state that cannot take the keyboard is refused before a copy of it is made.
    if (!can_save_state(state, error)) {
        r.error = error + "; nothing restored";
        return r;
    }
    std::error_code ec;
    bool const there = std::filesystem::exists(state, ec);
    if (ec) {
        r.error = state.string() + ": " + reason_of(ec) + "; nothing restored";
        return r;
    }
    if (there) {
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
        // Nothing was restored, so there is nothing to undo: the copy goes again.
        if (r.kept_copy) std::filesystem::remove(*r.kept_copy, ec);
        r.kept_copy.reset();
        r.error = error + "; nothing restored";
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace glyph::device
