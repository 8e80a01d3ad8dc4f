// Writing a file where it belongs: the one way every part of the suite writes a whole file.
//
// The keyboard's state file and log, deckemu's pictures and exports, the DOS programs' saved files and
// DECKFLIP12's output all go through here, so they all behave alike:
//   - A symlink is followed to its target, and the target is replaced; the link stays a link.
//   - A regular file is replaced atomically: the bytes go to a temporary file in the target's folder
//     (".<name>.tmp-<pid>-<random>"), are flushed to the disk, get the old file's mode (and owner, where
//     the process may set it), and a rename puts them in place; the folder is flushed too. A crash leaves
//     the old file or the new one, never a torn one. A file nobody may write (no write permission; for
//     root, no write bit at all) is refused, not replaced.
//   - A path that is not a regular file (a character device, a FIFO, /dev/stdout) is written directly,
//     never replaced; where the caller says a half-written device would do harm, it is refused. Block
//     devices, directories and sockets are always refused.
//   - "-" is standard output where the caller allows it (pictures, exports); /dev/stdout, /dev/stderr,
//     /dev/fd/N and /proc/self/fd/N are that descriptor itself, at its own offset and mode.
//   - A new file gets the usual mode: 0666 less the umask. A missing folder is not created, except where
//     the caller asks for it (the state folder, made 0700).
//   - Temporary files left by a run that was killed (their process is gone) are removed when the same
//     file is next written.
// Library glyph_file_write: it depends on nothing of the suite, so pc/, device/ and host/ all use it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace glyph::pc {

// A disk that holds only `left` more bytes: a test's full disk where no small filesystem can be mounted.
// Each write takes what still fits and then fails with ENOSPC, as write(2) does on a full disk; the bytes
// taken are not given back.
struct SpaceLimit {
    std::uintmax_t left = 0;
};

// Writes all of `bytes` to `fd` (EINTR retried); false with errno set when a write fails or, with a
// `space` limit, when the bytes do not fit (what fits is written first).
bool write_bytes(int fd, std::string_view bytes, SpaceLimit* space = nullptr);

struct WriteOptions {
    // "-" writes to standard output.
    bool dash_is_stdout = false;
    // A character device or FIFO is refused instead of written directly (the keyboard's state: a device
    // half-written with it is not a state file, and it could not be read back).
    bool refuse_special = false;
    // Missing folders above the file are created with mode 0700 (the XDG state folder).
    bool create_private_folders = false;
    // The writes take their room from here (tests of a full disk); it must outlive the writer. None:
    // only the disk's own limit.
    SpaceLimit* space = nullptr;
    // A replaced file's temporary file has no name until commit() (O_TMPFILE): a writer that keeps it
    // open for long (the keyboard's log, formatted while the program runs) leaves nothing behind when the
    // process is killed. commit() names it as ever (a link through /proc/self/fd) and renames it. Where
    // the filesystem has no unnamed files (or /proc is not there), open() fails rather than make a name.
    bool unnamed_until_commit = false;
    // A replaced file's writer has the disk start writing what it holds each time this many more bytes
    // are written (0: never), without waiting for it, so that the flush of a large file waits for less.
    std::uint64_t writeback_every = 0;
};

// Where a write to `path` lands, found before anything is written.
struct WriteTarget {
    enum class Kind : std::uint8_t {
        Replace,  // a regular file (or none yet): replaced atomically at `path`
        Direct,   // a character device or FIFO: written in place
        Stdout,   // "-", or a name for one of the process's descriptors (/dev/stdout, /dev/fd/3)
    };
    Kind kind = Kind::Replace;
    int descriptor = 1;          // Stdout: the descriptor written
    std::filesystem::path path;  // the symlink's target, followed all the way
    bool exists = false;
};

// Resolves `path` as a write would; false with a message naming the path when it may not be written.
bool find_write_target(std::filesystem::path const& path, WriteOptions const& options, WriteTarget& target,
                       std::string& error);

// A file being written: bytes go to the temporary file (or straight to a device) and land at commit().
// Destroyed uncommitted, it removes the temporary file and leaves the target as it was.
class FileWriter {
public:
    static std::unique_ptr<FileWriter> open(std::filesystem::path const& path, WriteOptions const& options,
                                            std::string& error);
    ~FileWriter();
    FileWriter(FileWriter const&) = delete;
    FileWriter& operator=(FileWriter const&) = delete;

    bool write(std::string_view bytes, std::string& error);
    // Flushes what is written so far to the disk without putting the file in place yet (a writer of two
    // files flushes the second while the first lands; commit then has nothing left to flush).
    bool flush(std::string& error);
    // Flushes and puts the file in place. False with a reason; the target is then as it was (a device
    // may have received part of the bytes).
    bool commit(std::string& error);
    WriteTarget const& target() const { return target_; }

private:
    FileWriter() = default;
    bool fail(char const* what, std::string& error);
    // Has the disk start writing what is written so far (WriteOptions::writeback_every). Promises
    // nothing (only a flush does); a file written in place is left alone.
    void start_writeback();

    WriteTarget target_;
    std::string shown_;  // the path as the caller named it, for messages
    std::string temp_;
    std::string temp_base_;  // the temporary names' beginning, for an unnamed file's name at commit
    SpaceLimit* space_ = nullptr;
    std::uint64_t writeback_every_ = 0;
    std::uint64_t unstarted_ = 0;  // bytes written since the disk was last asked to start
    int fd_ = -1;
    bool committed_ = false;
    bool flushed_ = false;  // nothing written since the last flush
};

// Writes `bytes` to `path` as above. False with a message naming the path and the reason.
bool write_file(std::filesystem::path const& path, std::string_view bytes, WriteOptions const& options,
                std::string& error);

// A C stream over a FileWriter (glibc fopencookie): fclose commits and returns EOF when that fails (the
// target then stays as it was). For writers that produce their bytes through stdio (the DOS programs,
// libpng). Null, with a message, when the path may not be written.
std::FILE* open_write_stream(std::filesystem::path const& path, WriteOptions const& options, std::string& error);

// Closes a stream of open_write_stream without putting its bytes in place: the target stays as it was
// (a device keeps what it received). For a writer of several files that must land together. Any other
// stream is closed as fclose closes it, and false is returned.
bool discard_write_stream(std::FILE* file);

// What `path` finally names, its symlinks followed (the path itself when they cannot be).
std::filesystem::path final_target(std::filesystem::path const& path);

// Makes `dir` and the missing folders above it, each 0700.
bool make_private_folders(std::filesystem::path const& dir, std::string& error);

// Removes ".<name>.tmp-<pid>-*" files beside `path` whose process has ended, and older temporary files
// of the earlier naming (".<name>.tmp-XXXXXX") not touched for an hour. Done by every write.
void remove_stale_temporaries(std::filesystem::path const& path);

}  // namespace glyph::pc
