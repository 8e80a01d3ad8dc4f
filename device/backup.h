// Backups of the whole keyboard memory: `deckemu backup FILE` and `deckemu restore FILE`.
//
// A backup is a state file (the format of device/state_file.h), so it can be read, compared and kept
// under version control like the keyboard itself. Restoring checks the file parses as a keyboard before
// anything is touched, and keeps the keyboard it replaces as "<state>.before-restore" (or ".1", ".2" ...
// when that name is taken), so a restore can itself be undone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "device/memory.h"
#include "device/state_file.h"

namespace glyph::device {

// The backup text of `memory`.
std::string backup_text(Memory const& memory);

// The most a backup may hold (as a state file): a longer input is stopped there.
constexpr std::size_t kMaxBackupBytes = kMaxStateSize;

// Reads a backup from the file `source` ("-": standard input), a device or a pipe too, but never more
// than kMaxBackupBytes: false with a message naming the source and the limit.
bool read_backup_input(std::string const& source, std::string& text, std::string& error);

struct RestoreResult {
    bool ok = false;
    std::string error;                               // why nothing was restored
    std::optional<std::filesystem::path> kept_copy;  // where the replaced keyboard went (none if there was none)
};

// The keyboard in the backup `text`, or nothing and why ("<source> is not a keyboard backup: line 1: ...").
std::optional<Memory> parse_backup(std::string_view text, std::string const& source, std::string& error);

// "model k (board type 4)", as restore names what changes.
std::string model_words(char model);

// Replaces the keyboard at `state` with the one in the backup `text` (named `source` in messages), or
// with `backup`.
RestoreResult restore_keyboard(std::filesystem::path const& state, std::string_view text, std::string const& source);
RestoreResult restore_keyboard(std::filesystem::path const& state, Memory const& backup);

}  // namespace glyph::device
