// DOS files on the host: resolving DOS names, drives and directories, opening, deleting, find first.
#include "pc/dos/dos_files.h"

// Code page 437 and UTF-8 (a header-only table shared with the terminal front-end).
#include "pc/term/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <new>
#include <system_error>

#include "pc/dos/text_stream.h"
#include "pc/file_write.h"

namespace glyph::pc {
namespace fs = std::filesystem;

namespace {

constexpr int kDriveCount = 26;  // A: to Z:
constexpr int kDriveC = 2;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The host directory as it really is (symlinks resolved), so that prefixes compare; a directory that
// does not exist is kept in its normal lexical form.
fs::path settled(fs::path const& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    fs::path real = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : real;
}

// `path` below `root`, as components; nothing when it is not below it.
std::optional<std::vector<std::string>> components_below(fs::path const& root, fs::path const& path) {
    fs::path relative = path.lexically_relative(root);
    if (relative.empty()) return std::nullopt;
    std::vector<std::string> parts;
    for (auto const& part : relative) {
        std::string text = part.string();
        if (text == "..") return std::nullopt;
        if (text == "." || text.empty()) continue;
        parts.push_back(text);
    }
    return parts;
}

std::string join_dos(std::vector<std::string> const& parts) {
    std::string out;
    for (auto const& part : parts) {
        if (!out.empty()) out += '\\';
        out += part;
    }
    return out;
}

// The entry of `directory` that `name` stands for: the exact name if it exists, otherwise the first
// (in byte order) whose name matches ignoring case; nothing when none does.
// `utf8_names`: an entry also matches when its UTF-8 name in code page 437 does.
std::optional<std::string> find_component(fs::path const& directory, std::string const& name, bool utf8_names) {
    std::error_code error;
    if (fs::symlink_status(directory / name, error).type() != fs::file_type::not_found && !error) return name;
    std::optional<std::string> best;
    fs::directory_iterator it(directory, error);
    if (error) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string entry = it->path().filename().string();
        bool const matches = same_ignoring_case(entry, name) ||
                             (utf8_names && same_ignoring_case(term::utf8_string_to_cp437(entry), name));
        if (matches && (!best || entry < *best)) best = entry;
    }
    return best;
}

bool wildcard(std::string_view pattern, std::string_view name) {
    // Iterative glob with one backtrack point: linear enough for file names, no recursion to blow up.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool dos_wildcard_match(std::string_view pattern, std::string_view name) {
    if (wildcard(pattern, name)) return true;
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return wildcard(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

DosFiles::DosFiles() : DosFiles(Config{}) {}

DosFiles::DosFiles(Config config) : config_(std::move(config)), hooks_(std::make_shared<DosReadHooks>()) {
    std::map<char, fs::path> drives;
    for (auto const& [letter, root] : config_.drives) {
        char upper = ascii_upper(letter);
        if (upper >= 'A' && upper <= 'Z') drives[upper] = settled(root);
    }
    if (!drives.contains('C')) drives['C'] = fs::path("/");
    config_.drives = std::move(drives);

    std::error_code error;
    fs::path start = config_.working_directory ? *config_.working_directory : fs::current_path(error);
    start = settled(start);
    // The working directory becomes current on the drive whose root holds it most closely, C: first
    // among equals; if no drive holds it, C: is current at its root.
    drive_ = kDriveC;
    std::size_t best_depth = 0;
    bool placed = false;
    for (auto const& [letter, root] : config_.drives) {
        auto parts = components_below(root, start);
        if (!parts) continue;
        std::size_t depth = static_cast<std::size_t>(std::distance(root.begin(), root.end()));
        int drive = letter - 'A';
        if (!placed || depth > best_depth || (depth == best_depth && drive == kDriveC)) {
            placed = true;
            best_depth = depth;
            drive_ = drive;
            directories_[drive] = join_dos(*parts);
        }
    }
    for (auto const& [letter, root] : config_.drives) directories_.try_emplace(letter - 'A', std::string());
}

std::optional<fs::path> DosFiles::drive_root(int drive) const {
    if (drive < 0 || drive >= kDriveCount) return std::nullopt;
    auto it = config_.drives.find(static_cast<char>('A' + drive));
    if (it == config_.drives.end()) return std::nullopt;
    return it->second;
}

fs::path DosFiles::directory_of(int drive) const {
    auto root = drive_root(drive);
    if (!root) return {};
    fs::path path = *root;
    auto it = directories_.find(drive);
    if (it != directories_.end()) {
        std::string_view rest = it->second;
        while (!rest.empty()) {
            auto cut = rest.find('\\');
            path /= std::string(rest.substr(0, cut));
            if (cut == std::string_view::npos) break;
            rest.remove_prefix(cut + 1);
        }
    }
    return path;
}

fs::path DosFiles::current_host_directory() const { return directory_of(drive_); }

DosFiles::Parsed DosFiles::parse(std::string_view name) const {
    // DOS names are ASCIIZ strings: a NUL ends the name.
    name = name.substr(0, name.find('\0'));
    Parsed parsed;
    parsed.drive = drive_;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
        parsed.drive = ascii_upper(name[0]) - 'A';
        name.remove_prefix(2);
        parsed.from_root = !name.empty() && is_separator(name.front());
    } else if (!name.empty() && name.front() == '/') {
        parsed.drive = -1;
        parsed.from_root = true;
    } else if (!name.empty() && name.front() == '\\') {
        parsed.from_root = true;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !is_separator(name[i])) continue;
        std::string_view part = name.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        parsed.parts.emplace_back(part);
    }
    return parsed;
}

fs::path DosFiles::resolve(std::string_view dos_name) const {
    Parsed parsed = parse(dos_name);
    fs::path root;
    std::vector<std::string> parts;
    if (parsed.drive < 0) {
        root = "/";
    } else {
        auto drive = drive_root(parsed.drive);
        if (!drive) return {};
        root = *drive;
        if (!parsed.from_root) {
            auto it = directories_.find(parsed.drive);
            if (it != directories_.end() && !it->second.empty()) parts = parse("\\" + it->second).parts;
        }
    }
    for (auto& part : parsed.parts) {
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            parts.push_back(std::move(part));
        }
    }
    // Each component that exists is taken as it is stored; from the first one that does not, the
    // rest stands as given (a file or directory to be created).
    fs::path path = root;
    bool found = true;
    for (auto const& part : parts) {
        if (found) {
            auto entry = find_component(path, part, config_.utf8_host_names);
            if (entry) {
                path /= *entry;
                continue;
            }
            found = false;
        }
        path /= config_.utf8_host_names ? term::cp437_high_to_utf8(part) : part;
    }
    return path;
}

// The reading hooks (DosFiles::set_before_block, set_read_check). The streams hold them shared, so a
// stream still open when its DosFiles goes (a program that never closed it) reads on without them.
struct DosReadHooks {
    std::function<void()> before_block;
    std::function<void()> check;
};

namespace {
// A file read from a device or FIFO, in either mode, ends after this many bytes: a source that never
// ends (/dev/zero, a pipe that is never closed) then reads as a file that broke off, with the stream's
// error flag set (errno EFBIG), instead of holding its reader for ever. The suite's files are a few
// hundred KiB at most; a pipe that feeds them line by line keeps working. Regular files have their
// size.
constexpr std::uint64_t kSpecialLimit = 16u << 20;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
// The most one read(2) takes, so that the check comes between the reads of a large request too.
constexpr std::size_t kMostPerRead = 1u << 20;

// A file open for reading: its descriptor read as read(2) gives its bytes, what is there (a pipe's
// line as soon as it is written), with the hooks around.
struct HostReadCookie {
    int fd = -1;
    bool regular = true;
    std::uint64_t left = kNoLimit;
    std::shared_ptr<DosReadHooks> hooks;
    std::chrono::steady_clock::time_point last_check = std::chrono::steady_clock::now();

    // The host's check, at most once per period of host time.
    void check() {
        auto const now = std::chrono::steady_clock::now();
        if (now - last_check < DosFiles::kReadCheckPeriod) return;
        last_check = now;
        if (hooks->check) {
            auto check_copy = hooks->check;  // it may end the program (throws) or change the hooks
            check_copy();
        }
    }

    // Until the descriptor has something to read (bytes, its end, an error). The hand-over first; the
    // check while it waits, so that a signal or a Ctrl-C ends the wait.
    void wait_until_readable() {
        pollfd request{.fd = fd, .events = POLLIN, .revents = 0};
        if (::poll(&request, 1, 0) != 0) return;  // ready, or poll failed: read(2) says which
        if (hooks->before_block) {
            auto hook_copy = hooks->before_block;
            hook_copy();
        }
        for (;;) {
            request.revents = 0;
            int const ready = ::poll(&request, 1, static_cast<int>(DosFiles::kReadCheckPeriod.count()));
            if (ready > 0 || (ready < 0 && errno != EINTR)) return;
            check();
        }
    }
};

ssize_t host_read(void* cookie_ptr, char* buffer, std::size_t size) {
    auto& c = *static_cast<HostReadCookie*>(cookie_ptr);
    if (c.left == 0) {
        errno = EFBIG;
        return -1;
    }
    c.check();
    if (!c.regular) c.wait_until_readable();
    std::size_t want = std::min<std::uint64_t>({size, c.left, kMostPerRead});
    for (;;) {
        ssize_t const got = ::read(c.fd, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) c.left -= static_cast<std::uint64_t>(got);
        return got;
    }
}

int host_seek(void* cookie_ptr, off64_t* offset, int whence) {
    auto& c = *static_cast<HostReadCookie*>(cookie_ptr);
    off64_t const at = ::lseek64(c.fd, *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int host_close(void* cookie_ptr) {
    std::unique_ptr<HostReadCookie> c(static_cast<HostReadCookie*>(cookie_ptr));
    return ::close(c->fd);
}

// `path` opened for reading through the host read. Anything but a regular file is bounded
// (kSpecialLimit). `regular` says whether it is a file on disk. Null when it cannot be opened.
std::FILE* open_for_reading(fs::path const& path, bool /*text*/, std::shared_ptr<DosReadHooks> const& hooks,
                            bool& regular) {
    struct stat before {};
    // Opening a FIFO waits until a writer opens it: nothing waits unsaved meanwhile.
    if (::stat(path.c_str(), &before) == 0 && S_ISFIFO(before.st_mode) && hooks->before_block) {
        auto hook_copy = hooks->before_block;
        hook_copy();
    }
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto cookie = std::unique_ptr<HostReadCookie>(new (std::nothrow) HostReadCookie{});
    if (!cookie) {
        ::close(fd);
        return nullptr;
    }
    cookie->fd = fd;
    cookie->regular = regular = S_ISREG(st.st_mode);
    cookie->left = cookie->regular ? kNoLimit : kSpecialLimit;
    cookie->hooks = hooks;
    cookie_io_functions_t functions{};
    functions.read = host_read;
    functions.seek = host_seek;
    functions.close = host_close;
    std::FILE* stream = ::fopencookie(cookie.get(), "r", functions);
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    cookie.release();
    return stream;
}

// A file a program writes whole: it lands at fclose, atomically, where a symlink points, with the old
// file's mode (pc/file_write.h); a device (NUL) is written in place.
std::FILE* write_stream(fs::path const& path, std::shared_ptr<SpaceLimit> const& space) {
    std::string error;
    WriteOptions options;
    options.space = space.get();
    return open_write_stream(path, options, error);
}

// A file appended to in place. An append is whole or not at all: when a write fails (a full disk) the
// file is cut back to the length it had when it was opened, and a file the open created is removed, so
// a failed append never leaves a 0-byte or half-written file. fclose returns EOF then.
struct AppendCookie {
    int fd = -1;
    fs::path path;
    off_t start = 0;
    bool regular = false;
    bool created = false;
    bool failed = false;
    std::shared_ptr<SpaceLimit> space;
};

ssize_t append_write(void* cookie_ptr, char const* bytes, std::size_t size) {
    auto& c = *static_cast<AppendCookie*>(cookie_ptr);
    errno = 0;
    if (c.failed || !write_bytes(c.fd, std::string_view(bytes, size), c.space.get())) {
        c.failed = true;
        if (errno == 0) errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int append_close(void* cookie_ptr) {
    std::unique_ptr<AppendCookie> c(static_cast<AppendCookie*>(cookie_ptr));
    if (!c->failed) {
        if (::close(c->fd) == 0) return 0;
        c->fd = -1;
        c->failed = true;
    }
    int const saved = errno != 0 ? errno : EIO;
    if (c->regular) {
        if (c->created) {
            (void)::unlink(c->path.c_str());
        } else if (c->fd >= 0) {
            (void)::ftruncate(c->fd, c->start);
        } else {
            (void)::truncate(c->path.c_str(), c->start);
        }
    }
    if (c->fd >= 0) ::close(c->fd);
    errno = saved;
    return -1;
}

std::FILE* append_stream(fs::path const& path, std::shared_ptr<SpaceLimit> const& space) {
    auto cookie = std::make_unique<AppendCookie>();
    cookie->path = path;
    cookie->space = space;
    // The kernel applies the umask to 0666, as fopen does.
    cookie->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    cookie->created = cookie->fd >= 0;
    if (cookie->fd < 0 && errno == EEXIST)
        cookie->fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (cookie->fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(cookie->fd, &st) != 0) {
        ::close(cookie->fd);
        if (cookie->created) ::unlink(path.c_str());
        return nullptr;
    }
    cookie->regular = S_ISREG(st.st_mode);
    cookie->start = st.st_size;
    cookie_io_functions_t functions{};
    functions.write = append_write;
    functions.close = append_close;
    std::FILE* stream = ::fopencookie(cookie.get(), "a", functions);
    if (stream == nullptr) {
        ::close(cookie->fd);
        if (cookie->created) ::unlink(path.c_str());
        return nullptr;
    }
    cookie.release();
    return stream;
}
}  // namespace

void DosFiles::set_space_limit(std::optional<std::uintmax_t> bytes) {
    // One limit for the instance's life, so that a stream still open writes on against the one it has.
    if (!space_) space_ = std::make_shared<SpaceLimit>();
    space_->left = bytes.value_or(std::numeric_limits<std::uintmax_t>::max());
    limited_ = bytes.has_value();
}

std::shared_ptr<SpaceLimit> DosFiles::space_limit() const { return limited_ ? space_ : nullptr; }

DosFiles::~DosFiles() {
    hooks_->before_block = nullptr;
    hooks_->check = nullptr;
}

void DosFiles::set_before_block(std::function<void()> hook) { hooks_->before_block = std::move(hook); }
void DosFiles::set_read_check(std::function<void()> check) { hooks_->check = std::move(check); }

std::FILE* DosFiles::open(std::string_view dos_name, FileMode mode) {
    fs::path path = resolve(dos_name);
    if (path.empty()) return nullptr;
    std::error_code error;
    // DOS opens no directory as a file; the host would, and fail only on the first read.
    if (fs::is_directory(path, error)) return nullptr;
    switch (mode) {
        case FileMode::ReadBinary: {
            bool regular = true;
            return open_for_reading(path, false, hooks_, regular);
        }
        case FileMode::WriteBinary: return write_stream(path, space_limit());
        case FileMode::AppendBinary: return append_stream(path, space_limit());
        case FileMode::ReadText:
        case FileMode::WriteText: {
            bool reading = mode == FileMode::ReadText;
            bool regular = true;
            std::FILE* binary = reading ? open_for_reading(path, true, hooks_, regular) : write_stream(path, space_limit());
            if (binary == nullptr) return nullptr;
            // From anything but a file on disk a read returns at each line end, as DOS reads a device.
            TextReading const by = regular ? TextReading::Fill : TextReading::ByLine;
            std::FILE* text = open_text_stream(binary, reading ? TextDirection::Read : TextDirection::Write, by);
            if (text == nullptr) std::fclose(binary);
            return text;
        }
    }
    return nullptr;
}

bool DosFiles::remove(std::string_view dos_name) {
    fs::path path = resolve(dos_name);
    if (path.empty()) return false;
    std::error_code error;
    // DOS deletes files only; a directory needs its own call.
    if (!fs::is_regular_file(fs::symlink_status(path, error)) && !fs::is_symlink(fs::symlink_status(path, error))) {
        return false;
    }
    return fs::remove(path, error) && !error;
}

bool DosFiles::find_first(std::string_view dos_pattern, FileFind& find) {
    find = FileFind{};
    // The pattern is the last component; what stands before it names the directory searched.
    std::size_t cut = dos_pattern.find_last_of("\\/");
    std::string directory_name;
    std::string_view pattern = dos_pattern;
    if (cut != std::string_view::npos) {
        directory_name = std::string(dos_pattern.substr(0, cut + 1));
        pattern = dos_pattern.substr(cut + 1);
    } else if (dos_pattern.size() >= 2 && dos_pattern[1] == ':') {
        directory_name = std::string(dos_pattern.substr(0, 2));
        pattern = dos_pattern.substr(2);
    }
    if (pattern.empty()) return false;
    fs::path directory = directory_name.empty() ? current_host_directory() : resolve(directory_name);
    if (directory.empty()) return false;

    struct Entry {
        std::string key, name;
        std::uint32_t size;
    };
    std::vector<Entry> entries;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    if (error) return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (config_.utf8_host_names) name = term::utf8_string_to_cp437(name);
        // Normal files only: no directories, devices or hidden (dot) files.
        if (name.empty() || name.front() == '.') continue;
        std::error_code status_error;
        if (!fs::is_regular_file(it->path(), status_error)) continue;
        if (!dos_wildcard_match(pattern, name)) continue;
        auto size = fs::file_size(it->path(), status_error);
        if (status_error) size = 0;
        std::uint32_t size32 = size > std::numeric_limits<std::uint32_t>::max()
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(size);
        entries.push_back(Entry{folded(name), name, size32});
    }
    // A stable order: by name ignoring case, names equal but for case in byte order.
    std::sort(entries.begin(), entries.end(),
              [](Entry const& a, Entry const& b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
    // The rest of the search is kept last-first, so find_next takes from the back.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        find.pending_names.push_back(e->name);
        find.pending_sizes.push_back(e->size);
    }
    return find_next(find);
}

bool DosFiles::find_next(FileFind& find) {
    if (find.pending_names.empty() || find.pending_sizes.size() != find.pending_names.size()) {
        find.pending_names.clear();
        find.pending_sizes.clear();
        return false;
    }
    find.name = std::move(find.pending_names.back());
    find.size = find.pending_sizes.back();
    find.pending_names.pop_back();
    find.pending_sizes.pop_back();
    return true;
}

int DosFiles::current_drive() const { return drive_; }

bool DosFiles::set_current_drive(int drive) {
    if (!drive_root(drive)) return false;
    drive_ = drive;
    return true;
}

std::optional<std::string> DosFiles::current_directory(int drive) const {
    int which = drive == 0 ? drive_ : drive - 1;
    if (!drive_root(which)) return std::nullopt;
    auto it = directories_.find(which);
    if (it == directories_.end()) return std::string();
    return config_.utf8_host_names ? term::utf8_string_to_cp437(it->second) : it->second;
}

bool DosFiles::change_directory(std::string_view dos_path) {
    if (dos_path.empty()) return false;
    Parsed parsed = parse(dos_path);
    fs::path path = resolve(dos_path);
    std::error_code error;
    if (path.empty() || !fs::is_directory(path, error)) return false;
    path = settled(path);
    // A host path changes the directory of the current drive, or of the drive that holds it.
    int drive = parsed.drive >= 0 ? parsed.drive : drive_;
    auto below = [&](int d) -> std::optional<std::vector<std::string>> {
        auto root = drive_root(d);
        if (!root) return std::nullopt;
        return components_below(*root, path);
    };
    auto parts = below(drive);
    if (!parts && parsed.drive < 0) {
        for (auto const& [letter, root] : config_.drives) {
            if ((parts = below(letter - 'A'))) {
                drive = letter - 'A';
                break;
            }
        }
    }
    if (!parts) return false;
    directories_[drive] = join_dos(*parts);
    return true;
}

}  // namespace glyph::pc
