// DECKFLIP12 on outside input without bounds, as a process: a source that never ends (/dev/zero) and a
// source far larger than the memory the program may use, each read record by record; and its
// destinations written where a symlink points, the link kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "pc/testing/process.h"

namespace {

namespace fs = std::filesystem;
using glyph::testkit::ProcessDirectory;

struct Finished {
    int exit_code = -1;
    long max_rss_kb = 0;
    std::string output;
};

// Runs DECKFLIP12 NAME in `dir`, its output to a file, and reports its peak memory.
Finished run_flip(ProcessDirectory const& dir, std::string const& name) {
    fs::path out = dir.path() / "output.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(127);
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        // Under AddressSanitizer freed memory waits in a quarantine of 256 MiB: without it the peak is
        // what the program holds.
        ::setenv("ASAN_OPTIONS", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0", 1);
        ::execl(GLYPHDECK_PROGRAM, GLYPHDECK_PROGRAM, name.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Finished f;
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    f.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    f.max_rss_kb = usage.ru_maxrss;
    f.output = dir.read("output.txt");
    return f;
}

TEST(Deckflip12Bounds, ASourceThatNeverEndsEndsAtItsFirstBadRecord) {
    ProcessDirectory dir;
    for (char const* ext : {"STR", "LCD", "CHR"})
        fs::create_symlink("/dev/zero", dir.path() / ("PZERO." + std::string(ext)));
    Finished f = run_flip(dir, "zero");
    EXPECT_EQ(f.exit_code, 1) << f.output;
    EXPECT_NE(f.output.find("Datei PKONV.STR hat falsches Format !"), std::string::npos) << f.output;
}

TEST(Deckflip12Bounds, ALargeSourceIsConvertedInLittleMemory) {
    ProcessDirectory dir;
    // 64 MiB of string records, each near the longest a record may be.
    std::string const text(280, 'x');
    std::size_t const records = (64u << 20) / (text.size() + 10);
    {
        std::ofstream str(dir.path() / "PBIG.STR", std::ios::binary);
        for (std::size_t i = 0; i < records; ++i) str << "0 " << (i % 2 == 0 ? 104 : 30) << " " << text << "\r\n";
    }
    Finished f = run_flip(dir, "big");
    EXPECT_EQ(f.exit_code, 0) << f.output.substr(f.output.size() > 2000 ? f.output.size() - 2000 : 0);
    EXPECT_NE(f.output.find("Quelldatei PBIG.STR nach Datei PKONV.STR konvertiert !"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir.path() / "PKONV.STR"), fs::file_size(dir.path() / "PBIG.STR"));
    // Far below the file's size: the program holds a record, not the file (the baseline of a
    // sanitizer build included).
    EXPECT_LT(f.max_rss_kb, 48 * 1024) << "peak memory " << f.max_rss_kb << " KiB";
}

TEST(Deckflip12Bounds, ADestinationBehindASymlinkIsWrittenThroughIt) {
    ProcessDirectory dir;
    dir.write("PLINK.STR", "0 104 abc\r\n");
    fs::create_directories(dir.path() / "out");
    fs::create_symlink("out/converted.str", dir.path() / "PKONV.STR");
    Finished f = run_flip(dir, "link");
    EXPECT_EQ(f.exit_code, 0) << f.output;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.path() / "PKONV.STR")));
    EXPECT_EQ(dir.read("out/converted.str"), "0 116 abc\r\n");
}

}  // namespace
