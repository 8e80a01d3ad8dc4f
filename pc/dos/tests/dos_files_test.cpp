// DOS names, drives and directories, file modes and find first / find next, on a temporary directory.
#include "pc/dos/dos_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iostream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include "pc/file_write.h"
#include "pc/testing/small_disk.h"
#include "pc/testing/temp_dir.h"

namespace glyph::pc {
namespace {
namespace fs = std::filesystem;

class DosFilesTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::canonical(temp_.path());
        fs::create_directories(root_ / "Work" / "Sub");
        fs::create_directories(root_ / "other");
    }

    void put(fs::path const& path, std::string const& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string get(fs::path const& path) { return glyph::testkit::read_file(path); }
    std::string read_all(std::FILE* file) {
        std::string out;
        for (int c; (c = std::fgetc(file)) != EOF;) out += static_cast<char>(c);
        std::fclose(file);
        return out;
    }
    // C: is the temporary root, D: its "other" folder; C:\Work is current.
    DosFiles files() {
        return DosFiles({.drives = {{'C', root_}, {'D', root_ / "other"}}, .working_directory = root_ / "Work"});
    }

    glyph::testkit::TempDir temp_{"dos_files_test"};
    fs::path root_;
};

TEST_F(DosFilesTest, NamesResolveCaseInsensitivelyAndNewNamesStayAsGiven) {
    put(root_ / "Work" / "ptext.str", "x");
    put(root_ / "Work" / "Sub" / "Deep.Lcd", "y");
    DosFiles dos = files();
    struct Case {
        std::string name;
        fs::path host;
    } const cases[] = {
        {"PTEXT.STR", root_ / "Work" / "ptext.str"},
        {"sub\\DEEP.LCD", root_ / "Work" / "Sub" / "Deep.Lcd"},
        {"SUB/deep.lcd", root_ / "Work" / "Sub" / "Deep.Lcd"},
        {"\\WORK\\PTEXT.STR", root_ / "Work" / "ptext.str"},
        {"C:\\work\\sub\\..\\.\\ptext.str", root_ / "Work" / "ptext.str"},
        {"c:ptext.str", root_ / "Work" / "ptext.str"},
        {"D:\\New.File", root_ / "other" / "New.File"},
        {"NewDir\\New.File", root_ / "Work" / "NewDir" / "New.File"},
        {"..\\..\\..\\other", root_ / "other"},
        {(root_ / "Work" / "PTEXT.STR").string(), root_ / "Work" / "ptext.str"},
        {"Q:\\x", fs::path()},
        {std::string("ptext.str\0..\\other", 19), root_ / "Work" / "ptext.str"},
    };
    for (auto const& c : cases) EXPECT_EQ(dos.resolve(c.name), c.host) << c.name;
}

// Under a UTF-8 locale a DOS name in code page 437 stands for the host's UTF-8 name: found, listed and
// made under it.
TEST_F(DosFilesTest, CodePage437NamesMeetUtf8HostNames) {
    fs::create_directories(root_ / "Work" / "M\xC3\xBCller");  // Müller
    put(root_ / "Work" / "PGR\xC3\x96SSE.STR", "x");           // PGRÖSSE.STR
    DosFiles dos(
        {.drives = {{'C', root_}}, .working_directory = root_ / "Work" / "M\xC3\xBCller", .utf8_host_names = true});
    EXPECT_EQ(dos.current_directory(0), "Work\\M\x81ller");
    EXPECT_EQ(dos.resolve("..\\PGR\x99SSE.STR"), root_ / "Work" / "PGR\xC3\x96SSE.STR");
    EXPECT_EQ(dos.resolve("..\\pgr\x99sse.str"), root_ / "Work" / "PGR\xC3\x96SSE.STR") << "case of ASCII only";
    EXPECT_EQ(dos.resolve("NEU\x84.STR"), root_ / "Work" / "M\xC3\xBCller" / "NEU\xC3\xA4.STR");
    FileFind find;
    ASSERT_TRUE(dos.find_first("..\\P*.STR", find));
    EXPECT_EQ(find.name, "PGR\x99SSE.STR");
    // Without the setting the bytes are the names.
    DosFiles bytes({.drives = {{'C', root_}}, .working_directory = root_ / "Work"});
    EXPECT_EQ(bytes.resolve("PGR\x99SSE.STR"), root_ / "Work" / "PGR\x99SSE.STR");
}

TEST_F(DosFilesTest, TextAndBinaryModes) {
    put(root_ / "Work" / "mixed.txt",
        "a\r\nb\x1A"
        "c");
    DosFiles dos = files();
    EXPECT_EQ(read_all(dos.open("MIXED.TXT", FileMode::ReadText)), "a\nb");
    EXPECT_EQ(read_all(dos.open("MIXED.TXT", FileMode::ReadBinary)),
              "a\r\nb\x1A"
              "c");

    std::FILE* out = dos.open("Made.Txt", FileMode::WriteText);
    ASSERT_NE(out, nullptr);
    std::fputs("1\n2\n", out);
    std::fclose(out);
    EXPECT_EQ(get(root_ / "Work" / "Made.Txt"), "1\r\n2\r\n");

    // Writing an existing file under another case replaces that file rather than making a second one.
    out = dos.open("MADE.TXT", FileMode::WriteBinary);
    std::fputs("z\n", out);
    std::fclose(out);
    EXPECT_EQ(get(root_ / "Work" / "Made.Txt"), "z\n");
    EXPECT_FALSE(fs::exists(root_ / "Work" / "MADE.TXT"));

    out = dos.open("made.txt", FileMode::AppendBinary);
    std::fputs("y", out);
    std::fclose(out);
    EXPECT_EQ(get(root_ / "Work" / "Made.Txt"), "z\ny");
}

TEST_F(DosFilesTest, WhatCannotBeOpenedGivesNullAndDamagesNothing) {
    put(root_ / "Work" / "keep.txt", "kept");
    DosFiles dos = files();
    EXPECT_EQ(dos.open("missing.txt", FileMode::ReadText), nullptr);
    EXPECT_EQ(dos.open("missing.txt", FileMode::ReadBinary), nullptr);
    EXPECT_EQ(dos.open("SUB", FileMode::ReadBinary), nullptr);
    EXPECT_EQ(dos.open("SUB", FileMode::WriteText), nullptr);
    EXPECT_EQ(dos.open("nodir\\x.txt", FileMode::WriteBinary), nullptr);
    EXPECT_EQ(dos.open("Q:\\x.txt", FileMode::WriteBinary), nullptr);
    EXPECT_FALSE(fs::exists(root_ / "Work" / "missing.txt"));
    EXPECT_FALSE(dos.remove("SUB"));
    EXPECT_TRUE(fs::is_directory(root_ / "Work" / "Sub"));
    EXPECT_FALSE(dos.remove("missing.txt"));
    EXPECT_EQ(get(root_ / "Work" / "keep.txt"), "kept");
    EXPECT_TRUE(dos.remove("KEEP.TXT"));
    EXPECT_FALSE(fs::exists(root_ / "Work" / "keep.txt"));
}

// A full disk, as a tmpfs filled to its last byte and as the DOS layer's space limit: an append, a write
// and a write given up leave every file as it was (no 0-byte, half-written or temporary file), and the
// close says the bytes did not land.
TEST_F(DosFilesTest, OnAFullDiskEveryFileStaysAsItWas) {
    for (bool const tmpfs : {false, true}) {
        SCOPED_TRACE(tmpfs ? "a full tmpfs" : "the space limit");
        fs::path const folder = root_ / (tmpfs ? "Tmpfs" : "Limited");
        fs::create_directories(folder);
        glyph::testkit::SmallDisk disk(folder, 64 * 1024);
        if (tmpfs && !disk.mounted()) {
            std::cout << "[ SKIPPED  ] the tmpfs case: " << disk.why() << "\n";
            continue;
        }
        // A whole page, so that the tmpfs has no room left in the file's last page either.
        std::string const kept(4096, 'k');
        put(folder / "keep.txt", kept);
        DosFiles dos({.drives = {{'C', root_}}, .working_directory = folder});
        if (tmpfs) {
            ASSERT_TRUE(disk.fill());
        } else {
            dos.set_space_limit(2);  // room for part of a record, not all of it
        }

        std::FILE* out = dos.open("KEEP.TXT", FileMode::AppendBinary);
        ASSERT_NE(out, nullptr);
        std::fputs("more", out);
        EXPECT_EQ(std::fclose(out), EOF);
        EXPECT_EQ(get(folder / "keep.txt"), kept) << "cut back to what it held";

        out = dos.open("new.tmp", FileMode::AppendBinary);
        if (out != nullptr) {
            std::fputs("record", out);
            EXPECT_EQ(std::fclose(out), EOF);
        }
        EXPECT_FALSE(fs::exists(folder / "new.tmp")) << "no 0-byte file";

        out = dos.open("keep.txt", FileMode::WriteBinary);
        if (out != nullptr) {
            std::fputs("replaced", out);
            EXPECT_EQ(std::fclose(out), EOF);
        }
        EXPECT_EQ(get(folder / "keep.txt"), kept);

        // Given up (a pair of files that must land together): the old file stays even with room.
        dos.set_space_limit(std::nullopt);
        if (tmpfs) disk.empty();
        out = dos.open("keep.txt", FileMode::WriteBinary);
        ASSERT_NE(out, nullptr);
        std::fputs("replaced", out);
        ASSERT_EQ(std::fflush(out), 0);
        EXPECT_TRUE(discard_write_stream(out));
        EXPECT_EQ(get(folder / "keep.txt"), kept);

        std::vector<std::string> left;
        for (auto const& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"keep.txt"}) << "no temporary file left";

        out = dos.open("keep.txt", FileMode::AppendBinary);
        std::fputs("more", out);
        EXPECT_EQ(std::fclose(out), 0) << "with room the append lands";
        EXPECT_EQ(get(folder / "keep.txt"), kept + "more");
    }
}

TEST_F(DosFilesTest, FindFirstFindNextMatchNormalFilesInNameOrder) {
    for (auto name : {"b.STR", "A.str", "c.lcd", "README", ".hidden.str", "pdkt_0.tmp", "pdkt1.tmp"}) {
        put(root_ / "Work" / name, std::string(3, 'x'));
    }
    fs::create_directories(root_ / "Work" / "dir.str");
    DosFiles dos = files();
    auto all = [&](std::string const& pattern) {
        std::vector<std::string> names;
        FileFind find;
        for (bool more = dos.find_first(pattern, find); more; more = dos.find_next(find)) {
            names.push_back(find.name);
            EXPECT_EQ(find.size, 3u);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(all("*.STR"), (Names{"A.str", "b.STR"}));
    EXPECT_EQ(all("*.*"), (Names{"A.str", "b.STR", "c.lcd", "pdkt1.tmp", "pdkt_0.tmp", "README"}));
    EXPECT_EQ(all("readme.*"), (Names{"README"}));
    EXPECT_EQ(all("pdkt?.tmp"), (Names{"pdkt1.tmp"}));
    EXPECT_EQ(all("..\\work\\?.s*"), (Names{"A.str", "b.STR"}));
    EXPECT_EQ(all("C:\\WORK\\c.*"), (Names{"c.lcd"}));
    EXPECT_EQ(all("*.xyz"), Names{});
    EXPECT_EQ(all("nodir\\*.*"), Names{});
}

TEST_F(DosFilesTest, DrivesAndDirectoriesArePerInstance) {
    put(root_ / "Work" / "Sub" / "f.txt", "s");
    DosFiles dos = files();
    DosFiles other = files();
    EXPECT_EQ(dos.current_drive(), 2);
    EXPECT_EQ(dos.current_directory(0), "Work");
    EXPECT_EQ(dos.current_directory(4), "");
    EXPECT_EQ(dos.current_directory(5), std::nullopt);

    EXPECT_TRUE(dos.change_directory("SUB"));
    EXPECT_EQ(dos.current_directory(0), "Work\\Sub");
    EXPECT_EQ(dos.current_host_directory(), root_ / "Work" / "Sub");
    EXPECT_NE(FilePtr(dos.open("F.TXT", FileMode::ReadBinary)), nullptr);
    EXPECT_EQ(other.current_directory(0), "Work");

    EXPECT_FALSE(dos.change_directory("f.txt"));
    EXPECT_FALSE(dos.change_directory("nowhere"));
    EXPECT_EQ(dos.current_directory(3), "Work\\Sub");
    EXPECT_TRUE(dos.change_directory("\\"));
    EXPECT_EQ(dos.current_directory(3), "");

    // A drive's directory changes without making it current.
    fs::create_directories(root_ / "other" / "In");
    EXPECT_TRUE(dos.change_directory("D:\\in"));
    EXPECT_EQ(dos.current_drive(), 2);
    EXPECT_EQ(dos.current_directory(4), "In");
    EXPECT_FALSE(dos.set_current_drive(0));
    EXPECT_TRUE(dos.set_current_drive(3));
    EXPECT_EQ(dos.current_directory(0), "In");
    EXPECT_EQ(dos.resolve("x"), root_ / "other" / "In" / "x");

    // A host path selects the drive that holds it most closely.
    EXPECT_TRUE(dos.change_directory((root_ / "Work").string()));
    EXPECT_EQ(dos.current_directory(3), "Work");
}

// Text read from a device that never ends (a zero device made in the temporary folder) breaks off
// with an error after its bound; a written file lands through a symlink, the link kept.
TEST_F(DosFilesTest, EndlessTextSourcesBreakOffAndWritesFollowSymlinks) {
    auto zero = root_ / "Work" / "ZERO.PAR";
    ASSERT_EQ(::mknod(zero.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0) << "the tests run as root";
    DosFiles dos = files();
    for (FileMode const mode : {FileMode::ReadText, FileMode::ReadBinary}) {
        std::FILE* file = dos.open("zero.par", mode);
        ASSERT_NE(file, nullptr);
        std::size_t bytes = 0;
        while (std::fgetc(file) != EOF) ++bytes;
        EXPECT_TRUE(std::ferror(file));
        EXPECT_EQ(bytes, std::size_t{16} << 20);
        std::fclose(file);
    }
    std::FILE* file = nullptr;

    fs::create_symlink("Sub/real.str", root_ / "Work" / "PSAVED.STR");
    file = dos.open("PSAVED.STR", FileMode::WriteText);
    ASSERT_NE(file, nullptr);
    std::fputs("0 30 a\n", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(root_ / "Work" / "PSAVED.STR")));
    EXPECT_EQ(get(root_ / "Work" / "Sub" / "real.str"), "0 30 a\r\n");
}

// A FIFO fed a line at a time, in both modes: each line is there as soon as it is written (the writer
// goes on only when the reader waits for more); the hand-over hook runs before the open, which waits for
// the writer, and before every wait for bytes; while a read waits, the check runs and can end it.
TEST_F(DosFilesTest, FifosAreReadAsTheirLinesComeWithTheHandOverFirst) {
    struct Ended {};
    for (FileMode mode : {FileMode::ReadText, FileMode::ReadBinary}) {
        SCOPED_TRACE(mode == FileMode::ReadText ? "text" : "binary");
        auto fifo = root_ / "Work" / "CMDS";
        fs::remove(fifo);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        DosFiles dos = files();
        std::atomic<int> handed_over{0};
        std::promise<void> more;
        std::atomic<bool> asked{false}, second_written{false}, first_taken{false}, more_set{false};
        dos.set_before_block([&] {
            ++handed_over;
            // A hand-over after the first line was taken is the reader waiting for more: the writer goes on.
            // (One before it is the reader being quicker than the writer's first line.)
            if (first_taken && !more_set.exchange(true)) more.set_value();
        });
        std::atomic<bool> stop_waiting{false};
        std::atomic<bool> read_ended{false};
        std::atomic<int> checks{0};
        dos.set_read_check([&] {
            ++checks;
            if (stop_waiting) throw Ended{};
        });
        std::thread writer([&] {
            int fd = ::open(fifo.c_str(), O_WRONLY);
            (void)!::write(fd, "27 83\r\n", 7);
            // Waits until the reader waits for more (or gives up after a while, failing the test).
            asked = more.get_future().wait_for(std::chrono::minutes(2)) == std::future_status::ready;
            (void)!::write(fd, "0 30\r\n", 6);
            second_written = true;
            // Keeps the FIFO open until the read that waits for more has been ended by the check (the
            // bound only turns a hang into a failure).
            auto const until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!read_ended && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::close(fd);
        });
        std::FILE* file = dos.open("cmds", mode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(handed_over, 1) << "the open of a FIFO waits for its writer: handed over first";
        char line[64];
        std::string const end = mode == FileMode::ReadText ? "\n" : "\r\n";
        ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
        EXPECT_EQ(line, "27 83" + end);
        EXPECT_FALSE(second_written) << "the first line came only with the bytes after it";
        first_taken = true;
        ASSERT_NE(std::fgets(line, sizeof line, file), nullptr);
        EXPECT_TRUE(asked) << "the first line was not handed over before the reader waited";
        EXPECT_EQ(line, "0 30" + end);
        int const checks_before = checks;
        bool ended = false;
        // Once the read waits and checks (the count moves while it waits), the check ends it.
        std::thread stopper([&] {
            auto const until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (checks <= checks_before && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop_waiting = true;
        });
        try {
            (void)std::fgetc(file);
        } catch (Ended const&) {
            ended = true;
        }
        read_ended = true;
        stopper.join();
        EXPECT_TRUE(ended) << "a read that waits is ended by the check";
        EXPECT_GT(checks, checks_before);
        std::fclose(file);
        writer.join();
    }
}

// A file of 4 GiB (sparse) is read with the check at a pace of host time: a check that ends the program
// ends the read long before the file's end, in either mode.
TEST_F(DosFilesTest, TheCheckRunsInsideLongReadsAndCanEndThem) {
    struct Ended {};
    auto big = root_ / "Work" / "PBIG.STR";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, std::uintmax_t{4} << 30);
    for (FileMode mode : {FileMode::ReadText, FileMode::ReadBinary}) {
        DosFiles dos = files();
        int checks = 0;
        dos.set_read_check([&] {
            if (++checks == 10) throw Ended{};
        });
        std::FILE* file = dos.open("pbig.str", mode);
        ASSERT_NE(file, nullptr);
        std::uint64_t bytes = 0;
        bool ended = false;
        try {
            while (std::fgetc(file) != EOF) ++bytes;
        } catch (Ended const&) {
            ended = true;
        }
        std::fclose(file);
        EXPECT_TRUE(ended);
        EXPECT_LT(bytes, std::uint64_t{4} << 30);
    }
}

}  // namespace
}  // namespace glyph::pc
