// One keyboard shared by many processes, as users start them: the lock and its refusal, concurrent
// loaders, readers during a load, signals and SIGKILL in the middle of a load, and state files that are
// read-only, symlinked, devices, or made under different umasks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pc/testing/process.h"

namespace {

namespace fs = std::filesystem;
using glyph::testkit::ProcessDirectory;
using glyph::testkit::ProcessResult;
using glyph::testkit::StandardError;
using namespace std::chrono_literals;

// A program started in the background: its pid, its output (standard output and error) in a file.
struct Running {
    pid_t pid = -1;
    fs::path output;
    // Waits for the end: the exit code, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

class Directory : public ProcessDirectory {
public:
    Directory() {
        write("deckedit.def", "RECHNERTYP = AT\nTAKTFREQUENZ = 8\n");
        fs::copy_file(fs::path(GLYPHDECK_SOURCE_DIR) / "data" / "Pglyset5.chr", path() / "Pglyset5.chr");
        for (char const* name : {"PSAMPLEA.STR", "PSAMPLEA.LCD"})
            fs::copy_file(fs::path(GLYPHDECK_SOURCE_DIR) / "data" / "samples" / name, path() / name);
    }
    fs::path state() const { return path() / "keyboard.state"; }
    std::vector<std::string> settings(std::vector<std::string> more = {}) const {
        more.insert(more.begin(), "GLYPHDECK_DEVICE=" + state().string());
        return more;
    }
    ProcessResult run(std::string const& program, std::vector<std::string> const& args,
                      std::vector<std::string> more = {}) const {
        return ProcessDirectory::run(program, args, settings(std::move(more)), StandardError::Merged);
    }
    Running start(std::string const& program, std::vector<std::string> const& args,
                  std::vector<std::string> more = {}) const {
        static int counter = 0;
        Running r;
        r.output = path() / ("out" + std::to_string(counter++) + ".txt");
        auto env = settings(std::move(more));
        r.pid = ::fork();
        if (r.pid == 0) {
            if (::chdir(path().c_str()) != 0) ::_exit(127);
            int out = ::open(r.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            // The test's own dispositions are not the point: the programs start as from a shell.
            for (int s : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) ::signal(s, SIG_DFL);
            glyph::testkit::exec_program(program, args, env);
        }
        return r;
    }
    std::string output_of(Running const& r) const { return read(r.output.filename().string()); }
    // How many bitmap lines the state file holds now; -1 when deckemu cannot read it.
    int bitmaps_shown() const {
        auto result = run(DECKEMU, {"show"});
        if (result.exit_code != 0) return -1;
        return count(read("keyboard.state"), "\nbitmap ");
    }
    static int count(std::string const& text, std::string const& word) {
        int n = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    }
};

// DECKFONT loading a whole character set on the AT path (256 bitmaps, each of them seen in the state file).
std::vector<std::string> const kLongLoad = {"3", "glyset5"};
constexpr int kCharacters = 256;

// A program that holds the keyboard for as long as the test wants: DECKPOKE reading its command file
// from a FIFO, one line (one string for one key) at a time, as the test writes them. Loads are too fast
// now to be caught in the middle reliably; this one waits for its input.
struct FedPoke {
    explicit FedPoke(Directory const& dir) : fifo(dir.path() / "CMDS") {
        ::mkfifo(fifo.c_str(), 0600);
        running = dir.start(DECKPOKE, {"CMDS"});
        // Opening for writing waits until DECKPOKE has opened it for reading, after it took the lock.
        writer = ::open(fifo.c_str(), O_WRONLY);
    }
    ~FedPoke() { close(); }
    // Stores a one-byte string on level 0 of `key`.
    void store(int key) {
        std::string line = "27 83 0 " + std::to_string(key) + " 1 48\n";
        (void)!::write(writer, line.data(), line.size());
    }
    void close() {
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
    fs::path fifo;
    Running running;
    int writer = -1;
};

TEST(Sharing, ASecondProgramIsRefusedWhileTheFirstHoldsTheKeyboard) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    FedPoke holder(dir);
    ASSERT_GE(holder.writer, 0);
    EXPECT_NE(dir.read("keyboard.state.lock").find("deckpoke"), std::string::npos) << "the lock names its holder";
    auto font = dir.run(DECKFONT, kLongLoad);
    EXPECT_EQ(font.exit_code, 2);
    EXPECT_NE(font.output.find(dir.state().string()), std::string::npos) << font.output;
    EXPECT_NE(font.output.find("deckpoke (process " + std::to_string(holder.running.pid) + ")"), std::string::npos)
        << font.output;
    EXPECT_EQ(font.output.find("DECKFONT"), std::string::npos) << "refused before it starts: " << font.output;
    // deckemu new and restore replace no keyboard that a program holds.
    EXPECT_EQ(dir.run(DECKEMU, {"new", "--force"}).exit_code, 2);
    holder.store(30);
    holder.close();
    EXPECT_EQ(holder.running.wait(), 0) << dir.output_of(holder.running);
    std::string state = dir.read("keyboard.state");
    EXPECT_NE(state.find("\nstring 0 30 "), std::string::npos) << "the holder's string is kept";
    EXPECT_EQ(Directory::count(state, "\nbitmap "), 0) << "the refused load sent nothing";
    // Afterwards the next program runs.
    EXPECT_EQ(dir.run(DECKFONT, kLongLoad).exit_code, 0);
    EXPECT_EQ(Directory::count(dir.read("keyboard.state"), "\nbitmap "), kCharacters);
}

TEST(Sharing, TwentyConcurrentLoadersOneAtATime) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    std::vector<Running> loaders;
    for (int i = 0; i < 20; ++i)
        loaders.push_back(dir.start(DECKLOAD, {"us", "SAMPLEA", "SAMPLEA"}, {"GLYPHDECK_MACHINE=FE"}));
    // While they run, the state file parses whenever it is read.
    auto running = [&] {
        for (auto const& l : loaders) {
            siginfo_t info{};
            // Not reaped here: wait() reaps them below.
            if (::waitid(P_PID, static_cast<id_t>(l.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0)
                return true;
        }
        return false;
    };
    int reads = 0;
    for (; running() && reads < 200; ++reads)
        ASSERT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "deckemu show failed while the loaders ran";
    RecordProperty("reads_while_loading", reads);
    int loaded = 0;
    for (auto& l : loaders) {
        int code = l.wait();
        std::string out = dir.output_of(l);
        if (code == 0) ++loaded;
        else {
            EXPECT_EQ(code, 2) << out;
            EXPECT_NE(out.find("is in use by deckload (process "), std::string::npos) << out;
        }
    }
    EXPECT_GE(loaded, 1);
    EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0);
    EXPECT_EQ(Directory::count(dir.read("keyboard.state"), "\nstring "), 10)
        << "the sample's ten strings, loaded once";
}

// A load held where the test wants it: DECKPOKE reading its command file from a FIFO (FedPoke), each
// line storing a one-byte string in the next of the 508 string slots (keys 1..127 on levels 0..3). A
// program saves what it carried out before it blocks on the FIFO for its next line, so once the test
// has written `n` lines and the state file shows `n` strings, the program sits at a known point: in the
// middle of the load, with exactly those strings carried out and none after.
constexpr int kSlots = 508;
std::string slot_line(int slot) {
    return "27 83 " + std::to_string(slot / 127) + " " + std::to_string(slot % 127 + 1) + " 1 " +
           std::to_string(1 + slot % 100) + "\n";
}
std::string slot_name(int slot) { return std::to_string(slot / 127) + " " + std::to_string(slot % 127 + 1); }
void feed(FedPoke& poke, int from, int to) {
    std::string text;
    for (int slot = from; slot < to; ++slot) text += slot_line(slot);
    ASSERT_EQ(::write(poke.writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// "level key" -> the key bytes, of every string the state file holds, or of the last string command
// for each slot in the keyboard's log.
std::map<std::string, std::string> strings_in_state(std::string const& state) {
    std::map<std::string, std::string> found;
    static std::regex const line("\nstring (\\d+) (\\d+) ([0-9A-F ]+)");
    for (std::sregex_iterator it(state.begin(), state.end(), line), end; it != end; ++it)
        found[(*it)[1].str() + " " + (*it)[2].str()] = (*it)[3].str();
    return found;
}
std::map<std::string, std::string> strings_in_log(std::string const& log) {
    std::map<std::string, std::string> found;
    static std::regex const line("command string level (\\d+) key (\\d+): \\d+ key bytes ([0-9A-F ]+)");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        found[(*it)[1].str() + " " + (*it)[2].str()] = (*it)[3].str();
    return found;
}

// Reads the state file through deckemu (which must parse it: a torn file fails here) until it holds
// `want` strings. Every count seen on the way is recorded. The bound only turns a hang into a failure.
bool wait_for_strings(Directory const& dir, std::size_t want, std::vector<std::size_t>& seen) {
    auto const deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto show = dir.run(DECKEMU, {"show"});
        if (show.exit_code != 0) {
            ADD_FAILURE() << "deckemu show failed during the load: " << show.output;
            return false;
        }
        std::size_t const n = strings_in_state(dir.read("keyboard.state")).size();
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        if (n >= want) return n == want;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

TEST(Sharing, ReadersSeeTheKeysAppearDuringALoadAndNeverATornFile) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    FedPoke poke(dir);
    ASSERT_GE(poke.writer, 0);
    // Steps of growing size: one line, a few, then bursts that keep the saver busy while the readers
    // look. After each step the program waits for its next line with exactly that step's strings saved.
    std::vector<std::size_t> seen;
    int done = 0;
    for (int step : {1, 1, 3, 10, 40, 120, 333}) {
        int const to = std::min(done + step, kSlots);
        feed(poke, done, to);
        ASSERT_TRUE(wait_for_strings(dir, static_cast<std::size_t>(to), seen))
            << "after " << to << " lines the state file should hold exactly " << to << " strings; seen "
            << (seen.empty() ? 0 : seen.back());
        done = to;
        auto const stored = strings_in_state(dir.read("keyboard.state"));
        EXPECT_EQ(stored.count(slot_name(done - 1)), 1u) << "the last line carried out is saved";
        EXPECT_EQ(stored.count(slot_name(done)), 0u) << "nothing after the last line";
    }
    ASSERT_EQ(done, kSlots);
    poke.close();
    ASSERT_EQ(poke.running.wait(), 0) << dir.output_of(poke.running);
    EXPECT_EQ(strings_in_state(dir.read("keyboard.state")).size(), static_cast<std::size_t>(kSlots));
    // The slots seen filling up while the load ran, never fewer than before.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

// Every string the keyboard carried out, as its log last has it, is in the memory saved at the end.
void expect_log_in_state(Directory const& dir, std::map<std::string, std::string> const& stored) {
    auto const logged = strings_in_log(dir.read("keyboard.state.log"));
    ASSERT_FALSE(logged.empty());
    for (auto const& [slot, bytes] : logged) EXPECT_EQ(stored.count(slot) ? stored.at(slot) : "", bytes) << slot;
}

TEST(Sharing, SignalsInTheMiddleOfALoadSaveWhatWasSent) {
    constexpr int kHeld = 170;   // lines carried out before the program is held at its FIFO
    constexpr int kBurst = 300;  // lines written just before the signal in the second round
    for (bool held : {true, false}) {
        for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
            SCOPED_TRACE(std::string(held ? "held at its FIFO, " : "amid a burst of lines, ") + "signal " +
                         std::to_string(signal));
            Directory dir;
            ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
            FedPoke poke(dir);
            ASSERT_GE(poke.writer, 0);
            feed(poke, 0, kHeld);
            std::vector<std::size_t> seen;
            ASSERT_TRUE(wait_for_strings(dir, kHeld, seen));
            // Held: the signal comes while the program waits for line kHeld + 1, at a moment the test
            // chose. Amid a burst: it comes wherever the program is in the next kBurst lines; what the
            // state holds then depends on that moment, and the log says which moment it was.
            if (!held) feed(poke, kHeld, kHeld + kBurst);
            ::kill(poke.running.pid, signal);
            EXPECT_EQ(poke.running.wait(), 128 + signal) << dir.output_of(poke.running);
            poke.close();
            EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "the state file parses";
            auto const stored = strings_in_state(dir.read("keyboard.state"));
            if (held) {
                EXPECT_EQ(stored.size(), static_cast<std::size_t>(kHeld)) << "exactly the lines carried out";
                EXPECT_EQ(stored.count(slot_name(kHeld)), 0u);
            } else {
                EXPECT_GE(stored.size(), static_cast<std::size_t>(kHeld));
                EXPECT_LE(stored.size(), static_cast<std::size_t>(kHeld + kBurst));
            }
            if (signal != SIGKILL) {
                expect_log_in_state(dir, stored);
                if (held) {
                    EXPECT_EQ(strings_in_log(dir.read("keyboard.state.log")).size(), stored.size());
                }
                EXPECT_NE(dir.output_of(poke.running).find("the keyboard's memory is saved"), std::string::npos)
                    << dir.output_of(poke.running);
            }
            // The next program takes the keyboard over at once: the lock died with the process, and the
            // temporary files it may have left are gone after the next save.
            EXPECT_EQ(dir.run(DECKPOKE, {"27", "67", "2"}).exit_code, 0);
            for (auto const& e : fs::directory_iterator(dir.path()))
                EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
        }
    }
}

// A program whose keyboard log is long enough to be formatted into its new file while it runs (an
// unnamed file beside the log), ended by SIGKILL or SIGTERM while it is held at its FIFO: the folder
// holds the same names as before the signal, no temporary file among them, the state file still
// parses, and SIGTERM's save wrote the log whole as ever.
TEST(Sharing, SignalsWhileTheLogIsFormattedEarlyLeaveNoNewFile) {
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        Directory dir;
        ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
        FedPoke poke(dir);
        ASSERT_GE(poke.writer, 0);
        // Strings of 60 bytes, 10 keys written over and over (some 13,000 log entries), then a mark: once the
        // log file shows the mark, the program has carried out everything and waits at its FIFO, saved.
        constexpr int kLines = 200, kKeys = 10;
        std::string text;
        for (int line = 0; line < kLines; ++line) {
            text += "27 83 0 " + std::to_string(line % kKeys + 1) + " 60";
            for (int i = 0; i < 60; ++i) text += " " + std::to_string(48 + (line + i) % 10);
            text += "\n";
        }
        text += "27 83 3 100 1 49\n";
        ASSERT_EQ(::write(poke.writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        auto const deadline = std::chrono::steady_clock::now() + 120s;
        while (dir.read("keyboard.state.log").find("command string level 3 key 100") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_NE(dir.read("keyboard.state.log").find("command string level 3 key 100"), std::string::npos);
        // The early file: open in the program, without a name ("<folder>/#<inode> (deleted)").
        std::string const unnamed = dir.path().string() + "/#";
        auto has_unnamed = [&] {
            std::error_code ec;
            for (auto const& fd : fs::directory_iterator("/proc/" + std::to_string(poke.running.pid) + "/fd", ec)) {
                auto const target = fs::read_symlink(fd.path(), ec).string();
                if (!ec && target.rfind(unnamed, 0) == 0) return true;
            }
            return false;
        };
        while (!has_unnamed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
        ASSERT_TRUE(has_unnamed()) << "the log is not being formatted early";
        auto names = [&] {
            std::set<std::string> out;
            for (auto const& e : fs::directory_iterator(dir.path())) out.insert(e.path().filename().string());
            return out;
        };
        auto const before = names();
        ::kill(poke.running.pid, signal);
        EXPECT_EQ(poke.running.wait(), 128 + signal);
        poke.close();
        EXPECT_EQ(names(), before);
        for (auto const& name : names()) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
        EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "the state file parses";
        EXPECT_EQ(strings_in_state(dir.read("keyboard.state")).count("3 100"), 1u) << "the mark is saved";
        if (signal == SIGTERM) {
            std::string const log = dir.read("keyboard.state.log");
            EXPECT_EQ(log.rfind("# What the keyboard received", 0), 0u);
            EXPECT_NE(log.find("command string level 3 key 100"), std::string::npos);
            EXPECT_EQ(log.back(), '\n');
            EXPECT_NE(dir.output_of(poke.running).find("the keyboard's memory is saved"), std::string::npos)
                << dir.output_of(poke.running);
        }
    }
}

// A program that waits outside the keyboard (DECKPOKE reading the next line of its FIFO, the writer
// pausing) has handed over what it carried out: the string is in the state file while it waits, and
// SIGKILL then loses nothing of it.
TEST(Sharing, AProgramWaitingForItsInputHasSavedWhatItSent) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    FedPoke poke(dir);
    ASSERT_GE(poke.writer, 0);
    poke.store(30);
    // The writer pauses (the FIFO stays open). Seen within about 100 ms; the deadline only stops a
    // test that would otherwise wait for ever.
    auto const sent = std::chrono::steady_clock::now();
    auto const deadline = sent + 120s;
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        auto show = dir.run(DECKEMU, {"show", "--key=30", "--level=0"});
        shown = show.exit_code == 0 && dir.read("keyboard.state").find("\nstring 0 30 30") != std::string::npos &&
                dir.read("keyboard.state.log").find("command string level 0 key 30") != std::string::npos;
        if (!shown) std::this_thread::sleep_for(5ms);
    }
    auto const waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
    ASSERT_TRUE(shown) << "the string is not in the state file and log while DECKPOKE waits for its next line";
    RecordProperty("shown_after_ms", static_cast<int>(waited.count()));
    ::kill(poke.running.pid, SIGKILL);
    EXPECT_EQ(poke.running.wait(), 128 + SIGKILL);
    EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "the state file parses";
    EXPECT_NE(dir.read("keyboard.state").find("\nstring 0 30 30"), std::string::npos);
    EXPECT_NE(dir.read("keyboard.state.log").find("command string level 0 key 30"), std::string::npos);
}

TEST(Sharing, StateFilesThatCannotTakeTheKeyboardAreRefusedAndLinksFollowed) {
    {
        Directory dir;
        ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
        std::string const before = dir.read("keyboard.state");
        ::chmod(dir.state().c_str(), 0444);
        auto result = dir.run(DECKPOKE, {"27", "83", "0", "30", "1", "48"});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.output.find("read-only"), std::string::npos) << result.output;
        EXPECT_EQ(dir.read("keyboard.state"), before);
    }
    {
        Directory dir;
        ASSERT_EQ(::mknod(dir.state().c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // a null device
        auto result = dir.run(DECKPOKE, {"27"});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_NE(result.output.find("not a regular file"), std::string::npos) << result.output;
        EXPECT_TRUE(fs::is_character_file(dir.state()));
    }
    {
        Directory dir;
        fs::create_directories(dir.path() / "real");
        fs::create_symlink("real/kb.state", dir.state());
        auto result = dir.run(DECKPOKE, {"27", "83", "0", "30", "1", "48"});
        EXPECT_EQ(result.exit_code, 0) << result.output;
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.state())));
        EXPECT_NE(dir.read("real/kb.state").find("string 0 30 30"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir.path() / "real" / "kb.state.lock"));
        EXPECT_TRUE(fs::exists(dir.path() / "real" / "kb.state.log"));
    }
}

TEST(Sharing, NewFilesFollowTheUmaskAndTheStateFolderIsPrivate) {
    for (auto [mask, mode] : {std::pair{"022", 0644u}, std::pair{"077", 0600u}}) {
        Directory dir;
        std::string const state = (dir.path() / "xdg" / "glyphdeck" / "keyboard.state").string();
        auto result = dir.ProcessDirectory::run(
            "/bin/sh", {"-c", std::string("umask ") + mask + " && exec \"$0\" 27 83 0 30 1 48", DECKPOKE},
            {"GLYPHDECK_DEVICE=", "XDG_STATE_HOME=" + (dir.path() / "xdg").string()}, StandardError::Merged);
        ASSERT_EQ(result.exit_code, 0) << result.output;
        struct stat st {};
        ASSERT_EQ(::stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, mode) << "umask " << mask;
        ASSERT_EQ(::stat((dir.path() / "xdg" / "glyphdeck").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // A file's mode is kept from then on.
        ::chmod(state.c_str(), 0640);
        result = dir.ProcessDirectory::run(DECKPOKE, {"27"}, {"XDG_STATE_HOME=" + (dir.path() / "xdg").string()},
                                           StandardError::Merged);
        ASSERT_EQ(::stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
}

}  // namespace
