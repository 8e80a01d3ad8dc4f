// The link trace of GLYPHDECK_TRACE, as every program writes it (host_main.cpp) and the studio's sends.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "device/hex.h"

namespace glyph::host {

// The link trace: one line per send_sequence call, the bytes as two-digit upper-case hexadecimal
// separated by single blanks; an empty line for a call without bytes.
class TraceFile {
public:
    TraceFile(std::FILE* file, std::string program, std::string path)
        : file_(file), program_(std::move(program)), path_(std::move(path)) {}
    ~TraceFile() {
        if (file_ != nullptr && std::fclose(file_) != 0) report();
    }
    void write(std::span<const std::uint8_t> bytes) {
        // The line is made in one buffer and written at once: no formatted print per byte.
        line_.clear();
        for (std::uint8_t b : bytes) {
            if (!line_.empty()) line_ += ' ';
            line_ += device::hex_pair(b);
        }
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), file_);
        if (std::fflush(file_) != 0 || std::ferror(file_)) report();
    }

private:
    // A trace that cannot be written (a full disk) is said once; the program runs on.
    void report() {
        if (reported_) return;
        reported_ = true;
        std::fprintf(stderr, "%s: GLYPHDECK_TRACE: cannot write to '%s': %s; the trace is incomplete\n",
                     program_.c_str(), path_.c_str(), std::strerror(errno));
    }

    std::FILE* file_;
    std::string program_, path_;
    std::string line_;
    bool reported_ = false;
};

}  // namespace glyph::host
