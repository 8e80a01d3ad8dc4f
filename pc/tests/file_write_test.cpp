// Writing files where they belong: symlinks, devices, FIFOs, modes and umask, read-only files, stale
// temporary files, standard output. Every node and link is made in a temporary folder.
#include "pc/file_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "pc/testing/temp_dir.h"

namespace glyph::pc {
namespace {
namespace fs = std::filesystem;

// Checks what write_file and open_write_stream leave on disk: the content, the mode, the kind of
// node and the names in the folder. Each test gets a fresh fixture, with a temporary folder of its
// own and the umask set to 022, so the expected modes don't depend on the shell that started the
// run. The helpers read the result back through the file system, not through the code under test.
// The umask belongs to the whole process, so TearDown puts the old one back before the next test.
class FileWriteTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_.path();
        old_umask_ = ::umask(022);
    }
    void TearDown() override { ::umask(old_umask_); }
    static std::string get(fs::path const& path) { return glyph::testkit::read_file(path); }
    static unsigned mode_of(fs::path const& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // The mask drops the file-type bits and keeps the permission bits with setuid, setgid and
        // sticky. stat follows links, so for a link this is its target's mode.
        return st.st_mode & 07777;
    }
    // Nothing but the named files in the folder (no temporary file left behind).
    std::vector<std::string> names() const {
        // Dot files are listed too, so a leftover such as ".file.tmp-..." would show up. The
        // iterator's order is unspecified, hence the sort before comparing.
        std::vector<std::string> out;
        for (auto const& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // One directory per test object; it goes, with its content, when the fixture is destroyed,
    // which is after TearDown.
    glyph::testkit::TempDir temp_{"file_write_test"};
    fs::path dir_;
    mode_t old_umask_ = 022;
};

TEST_F(FileWriteTest, NewFilesGetTheUmasksModeAndReplacingKeepsTheMode) {
    std::string error;
    // Expected is 0666 with the umask's bits taken away: 0666 & ~077 = 0600, 0666 & ~002 = 0664.
    for (auto [mask, expected] : {std::pair{022u, 0644u}, std::pair{077u, 0600u}, std::pair{002u, 0664u}}) {
        ::umask(mask);
        // The mask prints in decimal (022 gives "new18", 077 gives "new63"), so each round writes
        // a name that does not exist yet.
        auto path = dir_ / ("new" + std::to_string(mask));
        ASSERT_TRUE(write_file(path, "x", {}, error)) << error;
        EXPECT_EQ(mode_of(path), expected) << "umask " << mask;
    }
    ::umask(022);
    auto kept = dir_ / "kept";
    // Made with 0644 under this umask, then changed to 0640: a replacement that took the umask's
    // mode again would show as 0644.
    ASSERT_TRUE(write_file(kept, "old", {}, error));
    ::chmod(kept.c_str(), 0640);
    ASSERT_TRUE(write_file(kept, "new", {}, error)) << error;
    EXPECT_EQ(get(kept), "new");
    EXPECT_EQ(mode_of(kept), 0640u);
}

// A file unnamed until commit: while it is written the folder holds no new name, dropped it leaves
// none, committed it replaces the file (through a symlink, its mode kept) as a named one does.
TEST_F(FileWriteTest, AnUnnamedFileHasNoNameUntilItLands) {
    std::string error;
    WriteOptions const unnamed{.unnamed_until_commit = true};
    auto const target = dir_ / "log";
    ASSERT_TRUE(write_file(target, "old", {}, error)) << error;
    ::chmod(target.c_str(), 0640);
    fs::create_symlink("log", dir_ / "link");
    auto const before = names();
    {
        auto dropped = FileWriter::open(dir_ / "link", unnamed, error);
        ASSERT_TRUE(dropped) << error;
        ASSERT_TRUE(dropped->write("never", error)) << error;
        EXPECT_EQ(names(), before);
    }
    EXPECT_EQ(names(), before);
    EXPECT_EQ(get(target), "old");
    auto writer = FileWriter::open(dir_ / "link", unnamed, error);
    ASSERT_TRUE(writer) << error;
    ASSERT_TRUE(writer->write("new ", error) && writer->flush(error) && writer->write("bytes", error)) << error;
    EXPECT_EQ(names(), before);
    ASSERT_TRUE(writer->commit(error)) << error;
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
    EXPECT_EQ(get(target), "new bytes");
    EXPECT_EQ(mode_of(target), 0640u);
}

TEST_F(FileWriteTest, ASymlinkIsFollowedAndStaysALink) {
    std::string error;
    fs::create_directories(dir_ / "real");
    std::ofstream(dir_ / "real" / "target") << "old";
    // Relative targets count from the link's own folder, not from the process's current directory.
    fs::create_symlink("real/target", dir_ / "link");
    fs::create_symlink("link", dir_ / "link2");  // a chain
    // Two hops, link2 to link to real/target; the write must land at the end of the chain and
    // leave both links as links.
    ASSERT_TRUE(write_file(dir_ / "link2", "new", {}, error)) << error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "link2")));
    EXPECT_EQ(get(dir_ / "real" / "target"), "new");
    EXPECT_EQ(names(), (std::vector<std::string>{"link", "link2", "real"}));
    // A dangling link: its target is made.
    fs::create_symlink("real/made", dir_ / "dangling");
    ASSERT_TRUE(write_file(dir_ / "dangling", "made", {}, error)) << error;
    EXPECT_EQ(get(dir_ / "real" / "made"), "made");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir_ / "dangling")));
    // A loop is an error, not a hang.
    fs::create_symlink("loop", dir_ / "loop");
    EXPECT_FALSE(write_file(dir_ / "loop", "x", {}, error));
    EXPECT_NE(error.find("symbolic links"), std::string::npos) << error;
}

TEST_F(FileWriteTest, DevicesAreWrittenInPlaceOrRefusedNeverReplaced) {
    std::string error;
    auto null = dir_ / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "the tests run as root";
    ASSERT_TRUE(write_file(null, "bytes", {}, error)) << error;
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_FALSE(write_file(null, "bytes", {.refuse_special = true}, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_character_file(null));

    // A FIFO: written to its reader; without a reader, an error at once.
    auto fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(write_file(fifo, "x", {}, error));
    EXPECT_NE(error.find("nothing reads"), std::string::npos) << error;
    std::string got;
    std::thread reader([&] { got = get(fifo); });
    std::string text(100000, 'f');
    bool written = false;
    // Until the reader has opened its end (the bound only turns a hang into a failure).
    auto const until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!written && std::chrono::steady_clock::now() < until) {
        written = write_file(fifo, text, {}, error);
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reader.join();
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(got, text);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // Folders are never written; a missing folder is not made.
    EXPECT_FALSE(write_file(dir_, "x", {}, error));
    EXPECT_FALSE(write_file(dir_ / "missing" / "x.png", "x", {}, error));
    EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(FileWriteTest, PrivateFoldersAreMade0700) {
    std::string error;
    auto path = dir_ / "state" / "glyphdeck" / "keyboard.state";
    ASSERT_TRUE(write_file(path, "x", {.create_private_folders = true}, error)) << error;
    // Under umask 022 an ordinary mkdir would give 0755, so 0700 shows that the folders were made
    // private on purpose.
    EXPECT_EQ(mode_of(dir_ / "state"), 0700u);
    EXPECT_EQ(mode_of(dir_ / "state" / "glyphdeck"), 0700u);
}

TEST_F(FileWriteTest, AReadOnlyFileIsRefusedNotReplaced) {
    std::string error;
    auto path = dir_ / "ro";
    std::ofstream(path) << "keep";
    ::chmod(path.c_str(), 0444);
    // Root may write a 0444 file, so with the privileges the device test needs, the refusal has to
    // come from looking at the mode.
    EXPECT_FALSE(write_file(path, "lost", {}, error));
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(get(path), "keep");
    EXPECT_EQ(names(), std::vector<std::string>{"ro"});
}

TEST_F(FileWriteTest, TemporaryFilesOfAnEndedRunAreRemovedOthersKept) {
    pid_t child = ::fork();
    // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
    // prints nothing twice.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);  // its pid now names no process
    // The name is a dot, the target's name, ".tmp-", the writer's process id and a suffix; the id
    // tells whether the writer still runs. Here it is the reaped child's, below it is this
    // process's own.
    auto const dead = "." + std::string("file.tmp-") + std::to_string(child) + "-0badf00d";
    auto const alive = "." + std::string("file.tmp-") + std::to_string(::getpid()) + "-0000beef";
    std::ofstream(dir_ / dead) << "half";
    std::ofstream(dir_ / alive) << "being written";
    std::string error;
    ASSERT_TRUE(write_file(dir_ / "file", "whole", {}, error)) << error;
    EXPECT_FALSE(fs::exists(dir_ / dead));
    EXPECT_TRUE(fs::exists(dir_ / alive));
}

TEST_F(FileWriteTest, DashIsStandardOutputWhereAllowedAndAStreamCommitsAtClose) {
    auto out = dir_ / "stdout";
    int saved = ::dup(STDOUT_FILENO);
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    std::string error;
    // The result is only kept here and checked after standard output is restored: a failing
    // assertion now would return early and print into the file.
    bool ok = write_file("-", "to stdout", {.dash_is_stdout = true}, error);
    ::dup2(saved, STDOUT_FILENO);
    ::close(fd);
    ::close(saved);
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(get(out), "to stdout");
    // A descriptor's name is the descriptor, at its offset and mode: here appending.
    int appending = ::open(out.c_str(), O_WRONLY | O_APPEND);
    // The file already holds "to stdout"; replacing or truncating it would lose those bytes.
    ASSERT_TRUE(write_file("/dev/fd/" + std::to_string(appending), " and more", {}, error)) << error;
    ::close(appending);
    EXPECT_EQ(get(out), "to stdout and more");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));

    std::FILE* stream = open_write_stream(dir_ / "streamed", {}, error);
    ASSERT_NE(stream, nullptr) << error;
    std::fputs("line\n", stream);
    // The flush empties the stdio buffer, so the missing file below is not just text that has yet
    // to leave the process.
    std::fflush(stream);
    EXPECT_FALSE(fs::exists(dir_ / "streamed"));  // in place only once closed
    EXPECT_EQ(std::fclose(stream), 0);
    EXPECT_EQ(get(dir_ / "streamed"), "line\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"stdout", "streamed"}));
}

}  // namespace
}  // namespace glyph::pc
