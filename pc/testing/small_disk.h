// A small filesystem for a test of a full disk: a tmpfs mounted over a folder the test owns, filled to
// its last byte on request, and unmounted when the object goes. Mounting needs root (CAP_SYS_ADMIN);
// where the machine does not allow it, mounted() is false and why() says so, and the test skips that
// disk (the DOS layer's space limit, DosFiles::set_space_limit, gives a full disk everywhere).
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace glyph::testkit {

class SmallDisk {
public:
    // A tmpfs of `bytes` over `folder` (what the folder held is hidden until the unmount).
    SmallDisk(std::filesystem::path folder, std::size_t bytes) : folder_(std::move(folder)) {
        std::string const options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("glyphdeck-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0) {
            mounted_ = true;
        } else {
            why_ = "cannot mount a tmpfs on " + folder_.string() + ": " + std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(SmallDisk const&) = delete;
    SmallDisk& operator=(SmallDisk const&) = delete;

    bool mounted() const { return mounted_; }
    std::string const& why() const { return why_; }

    // Fills the disk with a hidden file (".filler") until a write of one byte fails with ENOSPC; true
    // when the disk is then full.
    bool fill() {
        int const fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static char const block[4096] = {};
        for (std::size_t size = sizeof block; size > 0;) {
            if (::write(fd, block, size) < 0) {
                if (errno != ENOSPC) break;
                size /= 2;
            }
        }
        bool const full = ::write(fd, block, 1) < 0 && errno == ENOSPC;
        ::close(fd);
        return full;
    }
    // Gives the filler's room back.
    void empty() { ::unlink((folder_ / ".filler").c_str()); }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace glyph::testkit
