// DOS files on the host: DOS names, drives, text mode, find first / find next.
//
// A DOS program names files with "\" or "/" separators, an optional drive letter, in any case. Here a
// drive letter maps to a host directory (C: is the host's root unless configured otherwise); a name is
// resolved against the instance's current drive and directory, each existing component matched
// case-insensitively, and a new file is created under the name as given. A plain Linux path keeps
// working. Text mode reads CR LF as LF and ends at Ctrl-Z; binary mode passes every byte. The streams
// are C library streams, so formatted reads behave exactly as the C library's.
//
// How a name is read (see pc/dos/README.md for the whole set of rules):
//   "X:..."   drive X; "X:\a\b" from its root, "X:a\b" from its current directory
//   "\a\b"    from the root of the current drive
//   "/a/b"    a host path from the host's root (a Linux user's absolute path)
//   "a\b"     from the current directory of the current drive (a relative Linux path alike)
// "." and ".." work as usual; ".." never climbs above the root it started from.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/file_write.h"
#include "pc/pc.h"

namespace glyph::pc {

struct DosReadHooks;  // the reading hooks, shared with the streams open for reading (dos_files.cpp)

class DosFiles {
public:
    struct Config {
        // Drive letter (upper case) to host directory. C: defaults to "/".
        std::map<char, std::filesystem::path> drives;
        // The current drive and the host directory that is current at start (default: the process's
        // working directory, on drive C:).
        std::optional<std::filesystem::path> working_directory;
        // The host's file names are UTF-8 (a UTF-8 locale), the program's DOS names code page 437: a
        // name with characters 80-FF finds the host file whose UTF-8 name it stands for and makes new
        // files under that name; listings and the current directory come in code page 437. Off: names
        // are bytes on both sides.
        bool utf8_host_names = false;
    };

    DosFiles();
    explicit DosFiles(Config config);
    ~DosFiles();
    DosFiles(DosFiles const&) = delete;
    DosFiles& operator=(DosFiles const&) = delete;

    // Reading (see pc/dos/README.md, "Reading"). Every file opened for reading is read through the
    // host's read(2) with these two hooks, called on the thread that reads:
    // `before_block` just before a read of a file that is not a regular file (a pipe, a FIFO, a
    // terminal, a device) would wait for bytes that are not there yet, and before the open of a FIFO,
    // which waits for its writer: the host hands over what must not wait unsaved. `check` at a pace of
    // host time (every kReadCheckPeriod) inside reads, and while such a read waits: the host looks for a
    // signal or a Ctrl-C there; it may throw to end the program where it stands.
    static constexpr std::chrono::milliseconds kReadCheckPeriod{5};
    void set_before_block(std::function<void()> hook);
    void set_read_check(std::function<void()> check);

    // Files opened for writing (WriteBinary, WriteText) land whole at fclose or not at all
    // (pc/file_write.h); an append (AppendBinary) is whole or not at all too: a failed write cuts the
    // file back to what it held, and fclose returns EOF.
    std::FILE* open(std::string_view dos_name, FileMode mode);

    // A disk that holds only `bytes` more (none: the host disk's own room), for tests of a full disk where
    // no small filesystem can be mounted: the writes and appends through this instance take their room
    // from it and fail with ENOSPC past it. Streams still open for writing when the instance goes must not
    // write on.
    void set_space_limit(std::optional<std::uintmax_t> bytes);
    bool remove(std::string_view dos_name);
    bool find_first(std::string_view dos_pattern, FileFind& find);
    bool find_next(FileFind& find);
    int current_drive() const;  // 0 = A:
    bool set_current_drive(int drive);
    std::optional<std::string> current_directory(int drive) const;  // 0 = default, 1 = A:
    bool change_directory(std::string_view dos_path);

    // The host path a DOS name stands for: existing components found case-insensitively, the rest
    // kept as given. Empty for a drive that does not exist.
    std::filesystem::path resolve(std::string_view dos_name) const;

    // The host directory that is current on the current drive.
    std::filesystem::path current_host_directory() const;

private:
    // A name taken apart: where it starts and the components after that.
    struct Parsed {
        int drive = -1;                  // 0 = A:; -1 when the name starts at the host's root
        bool from_root = false;          // from the drive's root rather than its current directory
        std::vector<std::string> parts;  // without empty and "." components
    };
    Parsed parse(std::string_view dos_name) const;
    std::optional<std::filesystem::path> drive_root(int drive) const;
    std::filesystem::path directory_of(int drive) const;  // host path of a drive's current directory

    Config config_;
    std::shared_ptr<DosReadHooks> hooks_;  // shared with the streams open for reading
    std::shared_ptr<SpaceLimit> space_;    // set_space_limit; shared with the streams open for appending
    bool limited_ = false;
    std::shared_ptr<SpaceLimit> space_limit() const;  // null without a limit
    int drive_ = 2;
    std::map<int, std::string> directories_;  // per drive: current directory, DOS form
};

// DOS wildcard match as find first does it here: `*` any run of characters, `?` exactly one, letters
// in either case; a pattern ending in ".*" also matches a name without a dot ("*.*" matches all).
bool dos_wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace glyph::pc
