// Real-mode memory: the 1 MiB address space of segment:offset pairs.
//
// RAM everywhere except the ROM BIOS segment F000, which programs read (the model byte at F000:FFFE)
// but cannot write. Addresses wrap at 1 MiB as on the 8088 (the A20 line is off).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

namespace glyph::pc::hw {

class Memory {
public:
    static constexpr std::uint32_t kSize = 1u << 20;
    static constexpr std::uint32_t kRomStart = 0xF0000;

    // All zero. The bytes come from calloc, which for a block this size maps fresh pages that are zero
    // already: only the pages the machine touches (the BIOS data area, the text pages) cost a fault and
    // a page of memory, not the whole megabyte at the start.
    Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(kSize, 1))) {
        if (bytes_ == nullptr) throw std::bad_alloc();
    }

    static constexpr std::uint32_t linear(std::uint16_t segment, std::uint16_t offset) {
        return ((static_cast<std::uint32_t>(segment) << 4) + offset) & (kSize - 1);
    }

    std::uint8_t read(std::uint16_t segment, std::uint16_t offset) const { return bytes_[linear(segment, offset)]; }
    // A program's write: ignored in ROM.
    void write(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        auto address = linear(segment, offset);
        if (address < kRomStart) bytes_[address] = value;
    }
    std::uint16_t read_word(std::uint16_t segment, std::uint16_t offset) const {
        return static_cast<std::uint16_t>(read(segment, offset) |
                                          read(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
    }
    void write_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        write(segment, offset, static_cast<std::uint8_t>(value));
        write(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
    }
    // The machine's own write, for setting up the ROM.
    void load_rom(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
        bytes_[linear(segment, offset)] = value;
    }
    std::span<const std::uint8_t> span(std::uint32_t linear_address, std::uint32_t size) const {
        return std::span<const std::uint8_t>(bytes_.get(), kSize).subspan(linear_address, size);
    }

private:
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
};

}  // namespace glyph::pc::hw
