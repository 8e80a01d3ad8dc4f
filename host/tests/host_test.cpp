// The shared main() as a user meets it: settings refused by name, the keyboard's state file kept across
// program runs and never overwritten when damaged, and the link trace file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
    int exit_code = -1;
    std::string output;  // standard output and standard error, in order
};

class Directory {
public:
    Directory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphdeck-host-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
        path_ = pattern;
        write("deckedit.def", "RECHNERTYP = AT\nTAKTFREQUENZ = 8\n");
    }
    ~Directory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::path state() const { return path_ / "keyboard.state"; }
    void write(std::string const& name, std::string const& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }
    std::string read(std::string const& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Runs a program in this directory with GLYPHDECK_DEVICE set to its own state file, standard input
    // from /dev/null.
    Result run(std::string const& program, std::string const& args, std::string const& settings = "") const {
        std::string command = "cd '" + path_.string() + "' && env GLYPHDECK_DEVICE='" + state().string() +
                              "' " + settings + " '" + program + "' " + args + " </dev/null 2>&1";
        Result result;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
        int status = pclose(pipe);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

private:
    std::filesystem::path path_;
};

TEST(Host, BadSettingsAreRefusedByNameBeforeTheProgramStarts) {
    struct Case {
        const char* setting;
        const char* named;
    };
    for (Case const& c : {Case{"GLYPHDECK_MHZ=fast", "GLYPHDECK_MHZ"}, Case{"GLYPHDECK_MACHINE=XYZ", "GLYPHDECK_MACHINE"},
                          Case{"GLYPHDECK_INTERFACE=ps2", "GLYPHDECK_INTERFACE"},
                          Case{"GLYPHDECK_PC_LAYOUT=de", "GLYPHDECK_PC_LAYOUT"},
                          Case{"GLYPHDECK_DISPLAY=plasma", "GLYPHDECK_DISPLAY"},
                          Case{"GLYPHDECK_MODEL=z", "GLYPHDECK_MODEL"},
                          Case{"GLYPHDECK_VERSION=123456789", "GLYPHDECK_VERSION"}}) {
        Directory dir;
        auto result = dir.run(DECKPOKE, "27 67 2", c.setting);
        EXPECT_EQ(result.exit_code, 2) << c.setting;
        EXPECT_NE(result.output.find(c.named), std::string::npos) << c.setting << ": " << result.output;
        // Nothing ran: no banner, and no keyboard was made.
        EXPECT_EQ(result.output.find("DECKPOKE"), std::string::npos) << c.setting;
        EXPECT_FALSE(std::filesystem::exists(dir.state())) << c.setting;
    }
}

TEST(Host, TheKeyboardKeepsItsMemoryFromOneProgramToTheNext) {
    Directory dir;
    // A string for key 30 on level 1: the key bytes 1E 30 ("ab" on a US PC).
    auto result = dir.run(DECKPOKE, "27 83 1 30 2 30 48", "GLYPHDECK_MODEL=c");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_TRUE(std::filesystem::exists(dir.state()));

    result = dir.run(DECKEMU, "type 1 30");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("ab"), std::string::npos) << result.output;

    // The model chosen when the keyboard was made stays; the setting only shapes a new keyboard.
    result = dir.run(DECKEMU, "show", "GLYPHDECK_MODEL=k");
    EXPECT_NE(result.output.find("model c"), std::string::npos) << result.output;
}

TEST(Host, ADamagedStateFileIsNeverOverwritten) {
    Directory dir;
    std::string const damaged = "this is not a keyboard\n";
    dir.write("keyboard.state", damaged);
    auto result = dir.run(DECKPOKE, "27 67 2");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.output.find(dir.state().string()), std::string::npos) << result.output;
    EXPECT_EQ(dir.read("keyboard.state"), damaged);
}

TEST(Host, TheTraceFileGetsOneLinePerSequence) {
    Directory dir;
    auto result = dir.run(DECKPOKE, "0x1b 0X43 \"'a'\"", "GLYPHDECK_TRACE=trace.txt");
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_EQ(dir.read("trace.txt"), "1B 43 46 7D\n1B 43 01\n1B 43 41\n1B 43 02\n1B 43 02\n");
    // A second run appends.
    dir.run(DECKPOKE, "27", "GLYPHDECK_TRACE=trace.txt");
    EXPECT_EQ(dir.read("trace.txt"), "1B 43 46 7D\n1B 43 01\n1B 43 41\n1B 43 02\n1B 43 02\n"
                                     "1B 43 46 7D\n1B 43 01\n1B\n1B 43 02\n1B 43 02\n");

    result = dir.run(DECKPOKE, "27", "GLYPHDECK_TRACE=/nonexistent/dir/trace.txt");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.output.find("GLYPHDECK_TRACE"), std::string::npos) << result.output;
}

TEST(Host, TheEditorNeedsATerminal) {
    Directory dir;
    auto result = dir.run(DECKEDIT, "");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_FALSE(result.output.empty());
}

}  // namespace
