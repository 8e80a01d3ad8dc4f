// deckemu as a user runs it: a process, its output, its exit status, its files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/firmware.h"
#include "device/state_file.h"

namespace glyph::device {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

struct Deckemu {
    Deckemu() {
        std::string pattern = (fs::temp_directory_path() / "glyphdeck-deckemu-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        state = dir / "keyboard.state";
    }
    ~Deckemu() { fs::remove_all(dir); }

    Result run(std::string const& args, std::string const& env = "") const {
        std::string err_file = (dir / "stderr").string();
        std::string command = "env -u GLYPHDECK_MODEL -u GLYPHDECK_VERSION -u GLYPHDECK_PC_LAYOUT NO_COLOR=1 LANG=C LC_ALL= "
                              "GLYPHDECK_DEVICE='" + state.string() + "' " + env + " '" DECKEMU_PATH "' " + args +
                              " 2>'" + err_file + "'";
        Result r;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
        int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream e(err_file);
        std::ostringstream s;
        s << e.rdbuf();
        r.err = s.str();
        return r;
    }

    fs::path dir, state;
};

TEST(Deckemu, HelpVersionAndUsageErrors) {
    Deckemu d;
    Result help = d.run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: deckemu"), std::string::npos);
    EXPECT_EQ(d.run("--version").status, 0);
    for (std::string bad : {"", "frobnicate", "type 0", "type 0 200", "new --model z", "render"}) {
        Result r = d.run(bad);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(r.out.empty()) << bad;
        EXPECT_NE(r.err.find("deckemu: "), std::string::npos) << bad;
    }
    EXPECT_EQ(d.run("show", "GLYPHDECK_PC_LAYOUT=xx").status, 2);
}

TEST(Deckemu, NewRefusesToReplaceAKeyboardWithoutForce) {
    Deckemu d;
    EXPECT_EQ(d.run("new --model k --version em21").status, 0);
    EXPECT_EQ(load_state(d.state).memory.model, 'k');
    Result again = d.run("new");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos);
    EXPECT_EQ(d.run("new --force", "GLYPHDECK_MODEL=7").status, 0);
    EXPECT_EQ(load_state(d.state).memory.model, '7');
}

TEST(Deckemu, ShowAndTypeSayWhatKeysTypeUnderThePcLayout) {
    Deckemu d;
    Memory m = new_keyboard('a', "");
    m.strings[Slot{0, 30}] = {0x2A, 0x15, 0xAA, 0x2C};  // Shift Y, Z: "Yz" on us, "Zy" on gr
    m.bitmaps[Slot{0, 105}] = Bytes(20, 0x01);
    std::string error;
    ASSERT_TRUE(save_state(d.state, m, error)) << error;
    Result show = d.run("show");
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.out.find("types \"Yz\""), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("####################"), std::string::npos) << show.out;
    EXPECT_EQ(d.run("type 0 30").out, "Yz\n");
    EXPECT_EQ(d.run("type 0 30", "GLYPHDECK_PC_LAYOUT=gr").out, "Zy\n");
    // A key with nothing stored types its own character.
    EXPECT_EQ(d.run("type 1 44 -v").out, "z\nscan codes: 2C AC\n");
}

TEST(Deckemu, DamagedStateFileIsReportedAndKept) {
    Deckemu d;
    std::ofstream(d.state) << "garbage\n";
    Result r = d.run("show");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(d.state.string()), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST(Deckemu, RenderWritesAPng) {
    Deckemu d;
    ASSERT_EQ(d.run("new").status, 0);
    fs::path png = d.dir / "kb.png";
    Result r = d.run("render --png '" + png.string() + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(png, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
}

// The picture lands where the path leads: through a symlink (kept), onto a device or standard output
// in place, never into a folder that does not exist. Nodes and links are made in the test's folder.
TEST(Deckemu, RenderWritesWhereThePathLeads) {
    Deckemu d;
    ASSERT_EQ(d.run("new").status, 0);
    std::string const magic("\x89PNG\r\n\x1a\n", 8);
    auto head = [](fs::path const& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(8, '\0');
        in.read(bytes.data(), 8);
        return bytes;
    };
    fs::create_directories(d.dir / "pictures");
    fs::create_symlink("pictures/kb.png", d.dir / "link.png");
    EXPECT_EQ(d.run("render --png '" + (d.dir / "link.png").string() + "'").status, 0);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(d.dir / "link.png")));
    EXPECT_EQ(head(d.dir / "pictures" / "kb.png"), magic);

    fs::path null = d.dir / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << "the tests run as root";
    EXPECT_EQ(d.run("render --png '" + null.string() + "'").status, 0);
    EXPECT_TRUE(fs::is_character_file(null));

    Result out = d.run("render --png -");
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.substr(0, 8), magic);

    Result missing = d.run("render --png '" + (d.dir / "nowhere" / "kb.png").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(d.dir / "nowhere"));
}

TEST(Deckemu, LogShowsWhatTheLastRunSent) {
    Deckemu d;
    EXPECT_EQ(d.run("log").status, 1);
    DeviceLog log;
    log.add(Time{kSecond}, cable::Path::Xt, LogKind::Command, "identification query: model a");
    std::string error;
    ASSERT_TRUE(save_log(d.state, log, error));
    Result r = d.run("log");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("xt command identification query: model a"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace glyph::device
