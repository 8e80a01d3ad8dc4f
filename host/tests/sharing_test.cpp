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
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "link/tests/process.h"

namespace {

namespace fs = std::filesystem;
using glyph::link::testing::ProcessDirectory;
using glyph::link::testing::ProcessResult;
using glyph::link::testing::StandardError;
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
            for (auto const& e : env) ::putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto const& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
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

TEST(Sharing, ASecondProgramIsRefusedWhileTheFirstHoldsTheKeyboard) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    Running load = dir.start(DECKFONT, kLongLoad);
    // Once the lock is taken, its file names the holder.
    for (int i = 0; i < 200 && dir.read("keyboard.state.lock").find("deckfont") == std::string::npos; ++i)
        std::this_thread::sleep_for(10ms);
    auto poke = dir.run(DECKPOKE, {"27", "83", "0", "30", "1", "48"});
    if (dir.bitmaps_shown() == kCharacters) {
        load.wait();
        GTEST_SKIP() << "the load ended before a second program could meet it";
    }
    EXPECT_EQ(poke.exit_code, 2);
    EXPECT_NE(poke.output.find(dir.state().string()), std::string::npos) << poke.output;
    EXPECT_NE(poke.output.find("deckfont (process " + std::to_string(load.pid) + ")"), std::string::npos)
        << poke.output;
    EXPECT_EQ(poke.output.find("DECKPOKE"), std::string::npos) << "refused before it starts: " << poke.output;
    // deckemu new replaces no keyboard that a program holds.
    EXPECT_EQ(dir.run(DECKEMU, {"new", "--force"}).exit_code, 2);
    EXPECT_EQ(load.wait(), 0) << dir.output_of(load);
    std::string state = dir.read("keyboard.state");
    EXPECT_EQ(Directory::count(state, "\nbitmap "), kCharacters);
    EXPECT_EQ(state.find("\nstring 0 30 "), std::string::npos) << "the refused poke stored nothing";
    // Afterwards the next program runs.
    EXPECT_EQ(dir.run(DECKPOKE, {"27", "83", "0", "30", "1", "48"}).exit_code, 0);
}

TEST(Sharing, TwentyConcurrentLoadersOneAtATime) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    std::vector<Running> loaders;
    for (int i = 0; i < 20; ++i)
        loaders.push_back(dir.start(DECKLOAD, {"us", "SAMPLEA", "SAMPLEA"}, {"GLYPHDECK_MACHINE=FE"}));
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
    EXPECT_EQ(Directory::count(dir.read("keyboard.state"), "\nstring "), 10) << "the sample's ten strings, loaded once";
}

TEST(Sharing, ReadersSeeTheKeysAppearDuringALoadAndNeverATornFile) {
    Directory dir;
    ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
    Running load = dir.start(DECKFONT, kLongLoad);
    std::vector<int> seen;
    int status = 0;
    while (::waitpid(load.pid, &status, WNOHANG) == 0) {
        int n = dir.bitmaps_shown();
        ASSERT_GE(n, 0) << "deckemu show failed during the load";
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.output_of(load);
    EXPECT_EQ(dir.bitmaps_shown(), kCharacters);
    // Seen growing: some count between none and all (on a machine fast enough to load in one save
    // interval, only the end is seen).
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

TEST(Sharing, SignalsInTheMiddleOfALoadSaveWhatWasSent) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        Directory dir;
        ASSERT_EQ(dir.run(DECKEMU, {"new"}).exit_code, 0);
        Running load = dir.start(DECKFONT, kLongLoad);
        // Until the keyboard has some of the set (the live saves show it), then the signal.
        for (int i = 0; i < 500 && dir.bitmaps_shown() < 20; ++i) std::this_thread::sleep_for(5ms);
        if (dir.bitmaps_shown() == kCharacters) {
            load.wait();
            GTEST_SKIP() << "the load ended before a signal could reach it in the middle";
        }
        ::kill(load.pid, signal);
        EXPECT_EQ(load.wait(), 128 + signal) << dir.output_of(load);
        std::string state = dir.read("keyboard.state");
        int const stored = Directory::count(state, "\nbitmap ");
        EXPECT_EQ(dir.run(DECKEMU, {"show"}).exit_code, 0) << "the state file parses";
        EXPECT_GE(stored, 20);
        EXPECT_LT(stored, kCharacters);
        if (signal != SIGKILL) {
            // Every bitmap the keyboard carried out is in the memory saved with its log.
            EXPECT_EQ(stored, Directory::count(dir.read("keyboard.state.log"), " bitmap key/code "));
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
