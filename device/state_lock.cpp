// The keyboard's lock file: flock on a file that is never replaced.
#include "device/state_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "pc/file_write.h"

namespace glyph::device {

namespace fs = std::filesystem;

fs::path lock_path(fs::path const& state_path) { return pc::final_target(state_path).string() + ".lock"; }

namespace {

// Who holds the lock, as its holder wrote it: "deckedit 4711". The holder writes it right after taking
// the lock, so an empty file is read again a few times. Nothing when no living holder is named.
std::optional<std::string> holder_of(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        char text[256];
        ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        if (n > 0) {
            std::string holder(text, static_cast<std::size_t>(n));
            while (!holder.empty() && (holder.back() == '\n' || holder.back() == ' ')) holder.pop_back();
            auto space = holder.rfind(' ');
            if (space != std::string::npos && space > 0) {
                // A name left by a holder that was killed is not the holder: read again.
                pid_t pid = static_cast<pid_t>(std::atol(holder.c_str() + space + 1));
                if (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM))
                    return holder.substr(0, space) + " (process " + holder.substr(space + 1) + ")";
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

}  // namespace

std::unique_ptr<StateLock> StateLock::take(fs::path const& state_path, std::string_view program, Outcome& outcome,
                                           std::string& error) {
    outcome = Outcome::Failed;
    fs::path const path = lock_path(state_path);
    if (!path.parent_path().empty() && !pc::make_private_folders(path.parent_path(), error)) return nullptr;
    // O_NOFOLLOW: the lock is this file itself; a symlink planted in its place is not followed.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = path.string() + ": cannot make the keyboard's lock file: " + std::strerror(errno) +
                " (the folder must be writable; or set GLYPHDECK_DEVICE to a state file elsewhere)";
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path.string() + ": the keyboard's lock file is not a regular file";
        return nullptr;
    }
    int unnamed = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            auto holder = holder_of(fd);
            // No living holder named: the one that held it may have ended meanwhile (a short run, its
            // name already gone), so the lock is tried again before this program is refused.
            if (!holder && ++unnamed < 3) continue;
            outcome = Outcome::Busy;
            error = "the keyboard " + state_path.string() + " is in use by " + holder.value_or("another program") +
                    "; run this program again when that one has ended";
        } else {
            error = path.string() + ": cannot lock: " + std::strerror(errno);
        }
        ::close(fd);
        return nullptr;
    }
    std::string holder = std::string(program) + " " + std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, holder.data(), holder.size(), 0);
    outcome = Outcome::Taken;
    return std::unique_ptr<StateLock>(new StateLock(fd));
}

StateLock::~StateLock() {
    // The name goes with the lock, so the next program's name is the only one a refused program reads.
    (void)::ftruncate(fd_, 0);
    ::close(fd_);
}

}  // namespace glyph::device
