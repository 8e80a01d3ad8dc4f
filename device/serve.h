// deckemu serve: the emulated keyboard behind a Unix stream socket, speaking a real keyboard port's bytes.
//
// The socket carries what the kernel's raw PS/2 port (serio_raw) carries: every byte a client writes is
// a byte sent to the keyboard on the AT path, every byte it reads is one the keyboard sends, in scan code
// set 1, as a translating 8042 hands them over. A program started with GLYPHDECK_CABLE=SOCKET bridges
// its virtual PC's cable to it (host/cable_bridge.h), so the bridge can be tried, and tested as
// processes, without the hardware.
//
// One connection at a time (others wait in the listen queue). The server holds the keyboard's lock
// (device/state_lock.h) for as long as it runs, loads its memory from the state file at the start, and
// saves memory and log as the programs do: at most every 100 ms while commands change them, when a
// connection ends and when the server ends (SIGINT, SIGTERM, SIGHUP, SIGQUIT). Each connection is one
// program run: the log starts anew, the memory goes on. The keyboard answers in real time: its virtual
// time is the host's monotonic clock since the connection began.
#pragma once

#include <filesystem>
#include <string>

namespace glyph::device {

// Runs until a signal ends it; returns the exit code (0 after a signal, 1 when the state or socket
// cannot be used, 2 when another program holds the keyboard). Messages go to standard error.
int serve_keyboard(std::filesystem::path const& state_path, std::filesystem::path const& socket_path);

}  // namespace glyph::device
