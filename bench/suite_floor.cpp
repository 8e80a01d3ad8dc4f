// The floor under a program's run: what any program that does the same job on the host must spend, with
// nothing of the machine in between.
//
//   suite_floor STATE REFERENCE_STATE INPUT...
//   suite_floor --rss PROGRAM ARG...   (for the benchmark: PROGRAM's peak resident memory)
//
// Takes the keyboard's lock beside STATE and reads its state file as the programs do, reads each INPUT
// whole (the files a loader reads: deckedit.def, the string and pictogram files), then writes STATE and
// STATE.log with the bytes of REFERENCE_STATE and REFERENCE_STATE.log (what the program's own run wrote,
// copied a piece at a time) the way the programs' last save writes them: each replaced atomically with the fsync of the
// file and of its folder, four in all, the log written and flushed on a second thread while the state file
// is, and put in place after it. Built like the programs (the same compiler flags, the C++ runtime linked the same
// way), so the difference between a program's row and this one is the program's own work. Exit 0, or 1
// with a message.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "device/state_file.h"
#include "device/state_lock.h"
#include "pc/file_write.h"

namespace {

// A log this long is written on a thread of its own, as the programs' is from EarlyLog::kStartEntries
// entries (their lines are some 30 bytes).
constexpr std::uintmax_t kLongLog = glyph::device::EarlyLog::kStartEntries * 30;

// Reads the file at `path` in pieces of 64 KB, each handed to `take` (which says whether it took it).
template <class Take>
bool read_pieces(std::string const& path, Take&& take) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char piece[64 * 1024];
    bool ok = true;
    for (ssize_t n; ok && (n = ::read(fd, piece, sizeof piece)) != 0;) {
        if (n < 0) {
            ok = false;
            break;
        }
        ok = take(std::string_view(piece, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return ok;
}

// `target` written with the bytes of `source`, as the programs write the state file and its log (with
// their options: the disk asked to start on each half megabyte), and flushed; `land` is called before
// the file is put in place.
template <class Land>
bool copy_as_the_programs_write(std::string const& source, std::filesystem::path const& target, std::size_t& written,
                                std::string& error, Land&& land) {
    auto writer = glyph::pc::FileWriter::open(target, glyph::device::state_write_options(), error);
    if (!writer) return false;
    if (!read_pieces(source, [&](std::string_view piece) {
            written += piece.size();
            return writer->write(piece, error);
        })) {
        if (error.empty()) error = "cannot read " + source;
        return false;
    }
    if (!writer->flush(error)) return false;
    land();
    return writer->commit(error);
}

}  // namespace

// `suite_floor --rss PROGRAM ARG...` runs PROGRAM and then writes "suite_floor rss KB" (its peak resident
// memory) to standard error. A process started from a large one counts that one's memory as its own
// peak until it execs (the kernel keeps the larger of the two), so the benchmark measures through this
// small process.
int run_for_rss(char** argv) {
    pid_t const pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        ::execv(argv[0], argv);
        std::fprintf(stderr, "suite_floor: cannot start %s\n", argv[0]);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return 1;
    std::fprintf(stderr, "\nsuite_floor rss %ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
    using namespace glyph;
    if (argc >= 3 && std::string_view(argv[1]) == "--rss") return run_for_rss(argv + 2);
    if (argc < 3) {
        std::fprintf(stderr, "usage: suite_floor STATE REFERENCE_STATE INPUT...\n");
        return 2;
    }
    std::string const state = argv[1], reference = argv[2];
    std::string error;
    device::StateLock::Outcome outcome{};
    auto lock = device::StateLock::take(state, "suite_floor", outcome, error);
    if (!lock) {
        std::fprintf(stderr, "suite_floor: %s\n", error.c_str());
        return 1;
    }
    // The state file as the programs load it (a fresh keyboard when there is none), then the inputs.
    std::size_t read = 0;
    auto const loaded = device::load_state(state);
    if (loaded.status == device::LoadStatus::Damaged) {
        std::fprintf(stderr, "suite_floor: %s\n", loaded.error.c_str());
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        if (!read_pieces(argv[i], [&](std::string_view piece) {
                read += piece.size();
                return true;
            })) {
            std::fprintf(stderr, "suite_floor: cannot read %s\n", argv[i]);
            return 1;
        }
    }
    // The two files at once, as the programs' last save writes them where the log is long (host/
    // live_state.h): the log on a second thread, put in place only once the state file has landed. A
    // short log is written after the state file on the one thread, as theirs is.
    std::size_t state_written = 0, log_written = 0;
    std::error_code size_error;
    bool const long_log = std::filesystem::file_size(reference + ".log", size_error) >= kLongLog && !size_error;
    std::string log_error;
    std::mutex mutex;
    std::condition_variable landed;
    bool state_done = false, log_ok = false;
    auto write_log = [&] {
        log_ok = copy_as_the_programs_write(reference + ".log", device::log_path(state), log_written, log_error, [&] {
            std::unique_lock hold(mutex);
            landed.wait(hold, [&] { return state_done; });
        });
    };
    std::thread log_thread;
    if (long_log) log_thread = std::thread(write_log);
    bool const state_ok = copy_as_the_programs_write(reference, state, state_written, error, [] {});
    {
        std::lock_guard hold(mutex);
        state_done = true;
    }
    landed.notify_all();
    if (long_log) log_thread.join();
    else if (state_ok) write_log();
    if (!state_ok || !log_ok) {
        std::fprintf(stderr, "suite_floor: %s\n", (state_ok ? log_error : error).c_str());
        return 1;
    }
    std::printf("%zu bytes read, %zu written\n", read, state_written + log_written);
    return 0;
}
