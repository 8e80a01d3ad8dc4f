// A temporary directory for a test, a fuzz target or a benchmark: made fresh and private (mkdtemp below
// the system's temporary directory), removed with everything in it when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace glyph::testkit {

// The whole of a file, bytes as they stand (empty when it cannot be read).
inline std::string read_file(std::filesystem::path const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file holding exactly `bytes` (made, or emptied first).
inline void write_file(std::filesystem::path const& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
public:
    // `prefix` names the directory ("glyphdeck-test-a1B2c3"), so that a leftover tells whose it was.
    explicit TempDir(std::string_view prefix = "glyphdeck-test")
        : TempDir(prefix, std::filesystem::temp_directory_path()) {}
    // Below `root` instead (a fuzz target's folder in memory, /dev/shm).
    TempDir(std::string_view prefix, std::filesystem::path const& root) {
        std::string pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(TempDir const&) = delete;
    TempDir& operator=(TempDir const&) = delete;

    std::filesystem::path const& path() const { return path_; }
    std::filesystem::path operator/(std::filesystem::path const& name) const { return path_ / name; }
    // A file in the directory by its relative name (its folders made as needed), and read back.
    void write(std::string_view name, std::string_view bytes) const {
        auto const file = path_ / std::filesystem::path(std::string(name));
        std::filesystem::create_directories(file.parent_path());
        write_file(file, bytes);
    }
    std::string read(std::string_view name) const {
        return read_file(path_ / std::filesystem::path(std::string(name)));
    }

private:
    std::filesystem::path path_;
};

}  // namespace glyph::testkit
