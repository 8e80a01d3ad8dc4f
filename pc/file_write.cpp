// Writing a file where it belongs: symlinks followed, regular files replaced atomically, devices
// written in place, modes kept. See file_write.h for the rules.
#include "pc/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <map>
#include <set>

namespace glyph::pc {

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it has to run before any other system call, such as a
// close or unlink during cleanup, can change the value.
std::string reason() { return std::strerror(errno); }

// The folder a path lies in ("." for a bare name).
fs::path folder_of(fs::path const& path) {
    // A bare name such as "out.png" has an empty parent path, which opendir, open and stat would
    // not accept as a folder.
    auto dir = path.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// For "shots/out.png" this gives ".out.png.tmp-". FileWriter::open appends the process id, a dash
// and eight hex digits, and remove_stale_temporaries takes such names apart again, so the two have
// to change together.
std::string temporary_prefix(fs::path const& path) { return "." + path.filename().string() + ".tmp-"; }

}  // namespace

// Works from the deepest existing ancestor downwards by calling itself on the parent first.
// Whatever already exists at the path counts as success, even a plain file, so find_write_target
// still checks afterwards that it is a folder.
bool make_private_folders(fs::path const& dir, std::string& error) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return true;
    if (errno != ENOENT) {
        error = dir.string() + ": " + reason();
        return false;
    }
    auto parent = dir.parent_path();
    // The recursion ends at an empty parent (a relative name like "a") or at the root, whose
    // parent is itself.
    if (!parent.empty() && parent != dir && !make_private_folders(parent, error)) return false;
    // EEXIST is accepted because another process may create the same folder between the stat above
    // and this call.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = dir.string() + ": cannot create the folder: " + reason();
        return false;
    }
    return true;
}

bool write_bytes(int fd, std::string_view bytes, SpaceLimit* space) {
    while (!bytes.empty()) {
        std::size_t want = bytes.size();
        if (space != nullptr) {
            if (space->left == 0) {
                errno = ENOSPC;
                return false;
            }
            want = static_cast<std::size_t>(std::min<std::uintmax_t>(want, space->left));
        }
        ssize_t n = ::write(fd, bytes.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        if (space != nullptr) space->left -= static_cast<std::uintmax_t>(n);
    }
    return true;
}

namespace {

// Signal 0 delivers nothing and only tests whether the process exists. A failure with EPERM means
// it exists under another user, so only ESRCH counts as gone. Zero and negative ids are excluded
// because kill takes them as process groups.
bool process_gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// Follows `path` through symlinks to what it finally names; `st` is that file's lstat, `exists` false
// when nothing is there (a new file, or a dangling link's target).
bool follow_symlinks(fs::path& current, struct stat& st, bool& exists, std::string& error) {
    fs::path const named = current;
    for (int hops = 0;; ++hops) {
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = named.string() + ": " + reason();
                return false;
            }
            // A missing file is a success here: `current` then holds the path at which the new
            // file is to be created.
            exists = false;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            exists = true;
            return true;
        }
        // Forty links are followed and a forty-first is refused, which also ends a loop such as a
        // -> b -> a.
        if (hops == 40) {
            error = named.string() + ": too many levels of symbolic links";
            return false;
        }
        // Links in some file systems, /proc among them, report a size of 0, so 255 is assumed for
        // those.
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n < 0) {
            error = named.string() + ": " + reason();
            return false;
        }
        // readlink writes no terminating zero; its return value is the only sign of where the link
        // text ends.
        link.resize(static_cast<std::size_t>(n));
        fs::path next = link;
        // A relative link counts from the folder the link lies in, not from the working directory:
        // /a/b pointing to ../c becomes /a/../c. The ".." is left for the kernel to resolve, since
        // /a may itself be a link.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
}

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> descriptor_named(std::string const& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string_view digits = std::string_view(name).substr(prefix.size());
        int fd = -1;
        auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        // The whole rest of the name has to be a number: "/dev/fd/3" gives 3, while "/dev/fd/",
        // "/dev/fd/3x" and "/dev/fd/-1" give no descriptor and are handled as ordinary paths.
        if (parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size() && fd >= 0) return fd;
    }
    return std::nullopt;
}

// A path that is not a regular file: a character device or FIFO is written in place (unless refused);
// anything else is never written.
bool special_target(fs::path const& path, struct stat const& st, WriteOptions const& options, WriteTarget& target,
                    std::string& error) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
        if (options.refuse_special) {
            error = path.string() + ": not a regular file (a device or FIFO); not written";
            return false;
        }
        target.kind = WriteTarget::Kind::Direct;
        return true;
    }
    error = path.string() + (S_ISDIR(st.st_mode) ? ": a folder; not written" : ": not a regular file; not written");
    return false;
}

}  // namespace

// When the links cannot be followed, for example in a loop, the error is dropped and the path
// comes back unchanged.
fs::path final_target(fs::path const& path) {
    fs::path current = path;
    struct stat st {};
    bool exists = false;
    std::string ignored;
    return follow_symlinks(current, st, exists, ignored) ? current : path;
}

// The order of the tests matters: "-" first, then descriptor names, then devices and FIFOs as
// named, and only then symlinks step by step. Regular files and new names keep the kind set by the
// reset at the top.
bool find_write_target(fs::path const& path, WriteOptions const& options, WriteTarget& target, std::string& error) {
    target = WriteTarget{};
    if (options.dash_is_stdout && path == "-") {
        target.kind = WriteTarget::Kind::Stdout;
        target.path = path;
        return true;
    }
    if (path.empty()) {
        error = "no file name";
        return false;
    }
    // A name for one of this process's descriptors is that descriptor, at its own offset and mode
    // ("deckemu render --png /dev/stdout >> file" appends, as the shell asked).
    if (auto fd = descriptor_named(path.string())) {
        // F_GETFD changes nothing and fails when the descriptor is not open, so a bad number is
        // reported here rather than at the first write.
        if (::fcntl(*fd, F_GETFD) < 0) {
            error = path.string() + ": " + reason();
            return false;
        }
        target.kind = WriteTarget::Kind::Stdout;
        target.descriptor = *fd;
        target.path = path;
        target.exists = true;
        return true;
    }
    // What the path finally names decides. A device, a FIFO or a descriptor's magic link (/dev/stdout,
    // /proc/self/fd/N, whose link text is not a path) is opened as named.
    struct stat st {};
    bool system_path = false;
    // The root counts as an element: "/dev/null" has three ("/", "dev", "null"), so the second one
    // is the top folder. "/dev" alone has two and does not qualify.
    if (path.is_absolute() && std::distance(path.begin(), path.end()) > 2) {
        auto top = *std::next(path.begin());
        system_path = top == "dev" || top == "proc";
    }
    // stat follows links, so a link to a FIFO is caught here too. Folders are left to the
    // special_target call at the end, which refuses them.
    if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (!S_ISREG(st.st_mode) || system_path)) {
        target.exists = true;
        target.path = path;
        if (S_ISREG(st.st_mode)) {
            target.kind = WriteTarget::Kind::Direct;
            return true;
        }
        return special_target(path, st, options, target, error);
    }
    // Follow symlinks one by one: the link stays, what it points to is written.
    fs::path current = path;
    if (!follow_symlinks(current, st, target.exists, error)) return false;
    target.path = current;
    if (!target.exists) {
        fs::path dir = folder_of(current);
        if (options.create_private_folders && !make_private_folders(dir, error)) return false;
        struct stat dst {};
        // Checked even after the folders were created, because make_private_folders also accepts
        // an existing path that is not a folder.
        if (::stat(dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
            error = path.string() + ": the folder " + dir.string() + " does not exist";
            return false;
        }
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        // A rename would replace even a file its owner made read-only; refuse as opening it would.
        bool writable = ::access(current.c_str(), W_OK) == 0 && (::geteuid() != 0 || (st.st_mode & 0222) != 0);
        // Root passes access() whatever the permission bits say, so for root at least one write
        // bit must be set: 0444 is refused, 0644 is accepted.
        if (!writable) {
            error = path.string() + ": the file is read-only; not replaced (make it writable, or write another file)";
            return false;
        }
        return true;
    }
    return special_target(path, st, options, target, error);
}

void remove_stale_temporaries(fs::path const& path) {
    // Once per file and process: a file saved every 100 ms needs the look only once.
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        std::error_code ec;
        auto absolute = fs::absolute(path, ec);
        // A process that writes ever new files (a test run, a fuzz target) starts the table again
        // instead of growing it without end; a file looked at once more costs one folder listing.
        if (done.size() >= 1024) done.clear();
        if (!done.insert((ec ? path : absolute).string()).second) return;
    }
    fs::path dir = folder_of(path);
    std::string const prefix = temporary_prefix(path);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    auto const now = std::chrono::system_clock::now();
    while (dirent* entry = ::readdir(d)) {
        std::string_view name = entry->d_name;
        if (name.substr(0, prefix.size()) != prefix) continue;
        std::string_view rest = name.substr(prefix.size());
        fs::path file = dir / std::string(name);
        auto dash = rest.find('-');
        bool stale = false;
        if (dash != std::string_view::npos && dash > 0 &&
            rest.substr(0, dash).find_first_not_of("0123456789") == std::string_view::npos) {
            long pid = 0;
            auto digits = rest.substr(0, dash);
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
            stale = parsed.ec == std::errc() && pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
                    process_gone(static_cast<pid_t>(pid));
        } else {
            struct stat st {};
            if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                stale = now - std::chrono::system_clock::from_time_t(st.st_mtime) > std::chrono::hours(1);
        }
        if (stale) ::unlink(file.c_str());
    }
    ::closedir(d);
}

namespace {

// A new temporary file "<base><random>", its name in `name`; -1 (errno set) when none can be made.
int create_temporary(std::string const& base, std::string& name) {
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        auto salt = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (counter.fetch_add(1) * 2654435761u);
        char random[16];
        std::snprintf(random, sizeof random, "%08x", salt);
        name = base + random;
        // The kernel applies the umask to 0666, as for any new file.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) name.clear();
    return fd;
}

// An unnamed file (O_TMPFILE) given a free name "<base><random>" in `name`; false (errno set) when
// it cannot be.
bool name_unnamed(int fd, std::string const& base, std::string& name) {
    static std::atomic<unsigned> counter{0};
    std::string const self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto salt = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    (counter.fetch_add(1) * 2654435761u);
        char random[16];
        std::snprintf(random, sizeof random, "%08x", salt);
        name = base + random;
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        if (errno != EEXIST) break;
    }
    name.clear();
    return false;
}

}  // namespace

std::unique_ptr<FileWriter> FileWriter::open(fs::path const& path, WriteOptions const& options, std::string& error) {
    std::unique_ptr<FileWriter> w(new FileWriter());
    w->shown_ = path.string();
    w->space_ = options.space;
    w->writeback_every_ = options.writeback_every;
    if (!find_write_target(path, options, w->target_, error)) return nullptr;
    auto const& target = w->target_;
    switch (target.kind) {
        case WriteTarget::Kind::Stdout:
            w->fd_ = ::fcntl(target.descriptor, F_DUPFD_CLOEXEC, 0);
            if (w->fd_ < 0) {
                error = "standard output: " + reason();
                return nullptr;
            }
            return w;
        case WriteTarget::Kind::Direct:
            // Non-blocking only for the open: a FIFO nobody reads is an error, not a hang.
            w->fd_ = ::open(target.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (w->fd_ < 0) {
                error = path.string() + (errno == ENXIO ? ": nothing reads from it" : ": " + reason());
                return nullptr;
            }
            ::fcntl(w->fd_, F_SETFL, ::fcntl(w->fd_, F_GETFL) & ~O_NONBLOCK);
            return w;
        case WriteTarget::Kind::Replace: break;
    }
    remove_stale_temporaries(target.path);
    struct stat old {};
    bool const had_old = target.exists && ::stat(target.path.c_str(), &old) == 0;
    std::string const base =
        (folder_of(target.path) / temporary_prefix(target.path)).string() + std::to_string(::getpid()) + "-";
    if (options.unnamed_until_commit) {
        w->temp_base_ = base;
        // The kernel applies the umask to 0666, as for any new file. Its name at commit comes through
        // /proc/self/fd: without either, the file is not opened.
        if (::access("/proc/self/fd", X_OK) == 0)
            w->fd_ = ::open(folder_of(target.path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (w->fd_ < 0) {
            error = path.string() + ": cannot create an unnamed file in " + folder_of(target.path).string() + ": " +
                    reason();
            return nullptr;
        }
    }
    if (w->fd_ < 0) w->fd_ = create_temporary(base, w->temp_);
    if (w->fd_ < 0) {
        error = path.string() + ": cannot create a temporary file in " + folder_of(target.path).string() + ": " +
                reason();
        w->temp_.clear();
        return nullptr;
    }
    if (had_old) {
        // The file keeps its owner (where this process may set it) and its mode.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) (void)::fchown(w->fd_, old.st_uid, old.st_gid);
        if (::fchmod(w->fd_, old.st_mode & 07777) != 0) {
            w->fail("cannot set the mode", error);
            return nullptr;
        }
    }
    return w;
}

// A writer dropped without a successful commit removes its temporary file, so the file it was to
// replace stays as it was.
FileWriter::~FileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

// The message is built first, while errno still belongs to the failed call. Resetting fd_ makes
// later calls report "already closed", and clearing temp_ keeps the destructor from unlinking the
// name again. The constant false lets callers return the result directly.
bool FileWriter::fail(char const* what, std::string& error) {
    error = shown_ + ": " + what + ": " + reason();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    return false;
}

bool FileWriter::write(std::string_view bytes, std::string& error) {
    if (fd_ < 0) {
        error = shown_ + ": already closed";
        return false;
    }
    if (!write_bytes(fd_, bytes, space_)) return fail("cannot write", error);
    flushed_ = false;
    if (writeback_every_ != 0 && (unstarted_ += bytes.size()) >= writeback_every_) {
        start_writeback();
        unstarted_ = 0;
    }
    return true;
}

bool FileWriter::flush(std::string& error) {
    if (fd_ < 0) {
        error = shown_ + ": already closed";
        return false;
    }
    if (target_.kind != WriteTarget::Kind::Replace || flushed_) return true;
    if (::fsync(fd_) != 0) return fail("cannot flush to the disk", error);
    flushed_ = true;
    return true;
}

void FileWriter::start_writeback() {
    if (fd_ >= 0 && target_.kind == WriteTarget::Kind::Replace && !flushed_)
        (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool FileWriter::commit(std::string& error) {
    if (fd_ < 0) {
        error = shown_ + ": already closed";
        return false;
    }
    if (target_.kind != WriteTarget::Kind::Replace) {
        int fd = fd_;
        fd_ = -1;
        committed_ = true;
        if (::close(fd) != 0) {
            error = shown_ + ": cannot write: " + reason();
            return false;
        }
        return true;
    }
    if (!flushed_ && ::fsync(fd_) != 0) return fail("cannot flush to the disk", error);
    if (temp_.empty() && !name_unnamed(fd_, temp_base_, temp_)) return fail("cannot replace", error);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail("cannot close", error);
    if (::rename(temp_.c_str(), target_.path.c_str()) != 0) return fail("cannot replace", error);
    committed_ = true;
    // The rename itself is durable only once the folder is flushed too.
    int dir_fd = ::open(folder_of(target_.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

// The first step that fails ends the chain with its message in `error`, and the writer's
// destructor then cleans up.
bool write_file(fs::path const& path, std::string_view bytes, WriteOptions const& options, std::string& error) {
    auto writer = FileWriter::open(path, options, error);
    return writer && writer->write(bytes, error) && writer->commit(error);
}

namespace {

struct StreamCookie {
    std::unique_ptr<FileWriter> writer;
    // Once set, it stays set: later writes are refused and stream_close skips the commit, so a
    // file with a gap never replaces the old one.
    bool failed = false;
};

// The streams of open_write_stream that are open, for discard_write_stream (a C stream does not hand
// back its cookie).
std::mutex open_streams_lock;
std::map<std::FILE*, StreamCookie*>& open_streams() {
    static std::map<std::FILE*, StreamCookie*> streams;
    return streams;
}

ssize_t stream_write(void* cookie, char const* bytes, std::size_t size) {
    auto& c = *static_cast<StreamCookie*>(cookie);
    std::string error;
    if (c.failed || !c.writer->write(std::string_view(bytes, size), error)) {
        c.failed = true;
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int stream_close(void* cookie) {
    std::unique_ptr<StreamCookie> c(static_cast<StreamCookie*>(cookie));
    {
        std::lock_guard lock(open_streams_lock);
        std::erase_if(open_streams(), [&](auto const& entry) { return entry.second == c.get(); });
    }
    std::string error;
    if (c->failed) return -1;  // the writer's destructor removes the temporary file
    return c->writer->commit(error) ? 0 : -1;
}

}  // namespace

std::FILE* open_write_stream(fs::path const& path, WriteOptions const& options, std::string& error) {
    auto writer = FileWriter::open(path, options, error);
    if (!writer) return nullptr;
    auto cookie = std::make_unique<StreamCookie>();
    cookie->writer = std::move(writer);
    cookie_io_functions_t functions{};
    functions.write = stream_write;
    functions.close = stream_close;
    std::FILE* file = ::fopencookie(cookie.get(), "w", functions);
    if (file == nullptr) {
        error = path.string() + ": " + reason();
        return nullptr;
    }
    {
        std::lock_guard lock(open_streams_lock);
        open_streams()[file] = cookie.get();
    }
    cookie.release();
    return file;
}

bool discard_write_stream(std::FILE* file) {
    if (file == nullptr) return false;
    bool known = false;
    {
        std::lock_guard lock(open_streams_lock);
        auto const it = open_streams().find(file);
        if (it != open_streams().end()) {
            // Marked failed, the close removes the temporary file instead of putting it in place; what
            // stdio still holds is dropped with it.
            it->second->failed = true;
            known = true;
        }
    }
    std::fclose(file);
    return known;
}

}  // namespace glyph::pc
