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

// DECKFONT loading a whole character set on the AT path: long enough to be caught in the middle.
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

// A long load: DECKPOKE with a command file of `lines` lines, each storing a one-byte string, the 508
// string slots (keys 1..127 on levels 0..3) filled one after the other over the whole load, each slot
// written over and over with a new byte before the next. Long enough (a second or more of host time) for
// readers and signals to meet it in the middle, with the state file changing all the while.
constexpr int kSlots = 508;
void write_long_command_file(Directory const& dir, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        int const slot = static_cast<int>(static_cast<long long>(i) * kSlots / lines);
        text += "27 83 " + std::to_string(slot / 127) + " " + std::to_string(slot % 127 + 1) + " 1 " +
                std::to_string(1 + i % 100) + "\n";
    }
    dir.write("PLONG.TXT", text);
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

TEST(Sharing, ReadersSeeTheKeysAppearDuringALoadAndNeverATornFile) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    write_long_command_file(dir, 20'000);
    Running load = dir.start(DECKPOKE, {"PLONG.TXT"});
    std::vector<std::size_t> seen;
    int status = 0;
    while (::waitpid(load.pid, &status, WNOHANG) == 0) {
        ASSERT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "deckemu show failed during the load";
        std::size_t n = strings_in_state(dir.read("keyboard.state")).size();
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.output_of(load);
    EXPECT_EQ(strings_in_state(dir.read("keyboard.state")).size(), static_cast<std::size_t>(kSlots));
    // The slots seen filling up while the load ran, never fewer than before.
    EXPECT_GE(seen.size(), 2u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

TEST(Sharing, SignalsInTheMiddleOfALoadSaveWhatWasSent) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        Directory dir;
        ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
        write_long_command_file(dir, 20'000);
        Running load = dir.start(DECKPOKE, {"PLONG.TXT"});
        // Until the live saves show a good part of the slots (a third of the load), then the signal;
        // however slow the build (sanitizers, a busy machine), as long as the load runs.
        auto const deadline = std::chrono::steady_clock::now() + 240s;
        while (strings_in_state(dir.read("keyboard.state")).size() < 170 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        ::kill(load.pid, signal);
        EXPECT_EQ(load.wait(), 128 + signal) << "caught in the middle: " << dir.output_of(load);
        std::string const state = dir.read("keyboard.state");
        EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "the state file parses";
        auto const stored = strings_in_state(state);
        EXPECT_GE(stored.size(), 170u);
        EXPECT_LT(stored.size(), static_cast<std::size_t>(kSlots)) << "the signal came in the middle";
        if (signal != SIGKILL) {
            // Every string the keyboard carried out is in the memory, as its log last has it.
            auto const logged = strings_in_log(dir.read("keyboard.state.log"));
            ASSERT_FALSE(logged.empty());
            for (auto const& [slot, bytes] : logged)
                EXPECT_EQ(stored.count(slot) ? stored.at(slot) : "", bytes) << slot;
            EXPECT_NE(dir.output_of(load).find("the keyboard's memory is saved"), std::string::npos)
                << dir.output_of(load);
        }
        // The next program takes the keyboard over at once: the lock died with the process, and the
        // temporary files it may have left are gone after the next save.
        EXPECT_EQ(dir.run(DECKPOKE, {"27", "67", "2"}).exit_code, 0);
        for (auto const& e : fs::directory_iterator(dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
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
    auto const deadline = sent + 20s;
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
