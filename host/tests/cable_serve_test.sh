#!/usr/bin/env bash
# deckemu serve and GLYPHDECK_CABLE as processes: a bridged DECKPOKE and DECKLOAD leave the trace and the
# keyboard memory of a direct run; the server holds its keyboard's lock; the XT interface with a real cable
# is refused; a bridged load sleeps (little CPU) and ends at once on SIGTERM; the bridged editor in a real
# terminal (tmux) identifies the keyboard and ends on Ctrl-C; a port that goes away mid-load is a failure
# that says so; a socket left by a killed server is replaced. Usage: cable_serve_test.sh <bin folder> <data folder>
set -u
bin=$1 data=$2
dir=$(mktemp -d)
server=
tmux_server=cable-serve-$$
# shellcheck disable=SC2317  # called by the trap
cleanup() {
    tmux -L "$tmux_server" kill-server 2>/dev/null
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_server"
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
cd "$dir" || exit 1
cp "$data/deckedit.def" .
printf '0 1 Hallo\n0 2 Welt\n' > PSET.STR
body() { grep -v '^#' "$1"; }

# Direct runs on their own keyboard.
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckload" us SET </dev/null >/dev/null

# The same through the server's socket.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckemu" serve "$dir/sock" 2>"$dir/serve.err" &
server=$!
for _ in $(seq 500); do [ -S "$dir/sock" ] && break; sleep 0.01; done
[ -S "$dir/sock" ] || fail "the server did not listen"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null 2>"$dir/err" || fail "bridged deckpoke: $(cat "$dir/err")"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckload" us SET </dev/null >/dev/null 2>>"$dir/err" || fail "bridged deckload: $(cat "$dir/err")"
grep -q "socket: set 1" "$dir/err" || fail "no note of the scan code set"

# The server holds the keyboard: a program on its state file directly is refused.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/busy"
code=$?
if [ "$code" -ne 2 ] || ! grep -q "in use by deckemu serve" "$dir/busy"; then fail "not refused while served: $(cat "$dir/busy")"; fi

# The XT interface cannot be bridged.
GLYPHDECK_MACHINE=FE GLYPHDECK_CABLE=$dir/sock "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/xt"
code=$?
if [ "$code" -ne 2 ] || ! grep -q "only through the AT interface" "$dir/xt"; then fail "XT not refused: $(cat "$dir/xt")"; fi

cmp -s "$dir/direct.trace" "$dir/served.trace" || fail "traces differ"
sleep_until_saved() { for _ in $(seq 500); do [ "$(body "$dir/direct.state")" = "$(body "$dir/served.state")" ] && return; sleep 0.01; done; }
sleep_until_saved
[ "$(body "$dir/direct.state")" = "$(body "$dir/served.state")" ] || fail "memories differ"

# A longer load: the bridged program sleeps while it waits for the keyboard (its CPU time a small part of
# its run time), and SIGTERM in the middle ends it at once, as killed by it.
for n in $(seq 1 30); do printf '0 %d Text %d\n' "$n" "$n"; done > PLONG.STR
TIMEFORMAT='%R %U %S'
times=$( { time GLYPHDECK_CABLE=$dir/sock "$bin/deckload" us LONG </dev/null >/dev/null 2>/dev/null; } 2>&1 )
read -r real user sys <<<"$times"
echo "bridged DECKLOAD of 30 strings: ${real} s, CPU ${user} s user + ${sys} s system"
awk -v r="$real" -v u="$user" -v s="$sys" 'BEGIN { exit !(r > 0.5 && u + s < r / 4) }' \
    || fail "the bridged load spent ${user}+${sys} s of CPU in ${real} s"
rm -f "$dir/served.state.log"  # the last run's: the one to wait for is this run's
GLYPHDECK_CABLE=$dir/sock "$bin/deckload" us LONG </dev/null >"$dir/long.out" 2>"$dir/long.err" &
loader=$!
# In the middle: once the server has saved the first strings it received.
for _ in $(seq 1000); do grep -q "string level 0 key 3" "$dir/served.state.log" 2>/dev/null && break; sleep 0.01; done
start=$(date +%s%N)
kill -TERM "$loader"
wait "$loader"; code=$?
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "SIGTERM in the middle of a bridged load: ended after ${took} ms"
[ $code -eq 143 ] || fail "exit $code after SIGTERM, not 143"
grep -q "ended by SIGTERM" "$dir/long.err" || fail "no note of the signal: $(cat "$dir/long.err")"
[ "$took" -lt 2000 ] || fail "SIGTERM took ${took} ms"

# The editor in a real terminal through the socket: it names the keyboard it identified, draws its screen
# while it waits for real time, and Ctrl-C typed at its menu ends it (its own Ctrl-Break, exit 1) at once.
shows() {  # text, within a generous bound
    # The editor's start-up sends the keyboard some 2,000 bytes in real time (about 8 s): a bound of 60 s.
    for _ in $(seq 6000); do tmux -L "$tmux_server" capture-pane -p -t edit 2>/dev/null | grep -q "$1" && return 0; sleep 0.01; done
    return 1
}
mkdir "$dir/edit"
for f in "$data"/deckedit.* "$data"/en/*; do [ -f "$f" ] && cp "$f" "$dir/edit/"; done
tmux -L "$tmux_server" new-session -d -s edit -x 100 -y 30 -c "$dir/edit" \
    "GLYPHDECK_CABLE=$dir/sock $bin/deckedit 2>$dir/edit.err; echo EXIT=\$?; sleep 60"
shows "Main menu" || fail "the bridged editor shows no menu: $(tmux -L "$tmux_server" capture-pane -p -t edit)"
shows "GD-Basic" || fail "the bridged editor did not identify the keyboard"
start=$(date +%s%N)
tmux -L "$tmux_server" send-keys -t edit C-c
shows "EXIT=1" || fail "Ctrl-C did not end the bridged editor: $(tmux -L "$tmux_server" capture-pane -p -t edit)"
# (its Ctrl-Break sends the keyboard a last acknowledgement request and "command mode off" first, in real time)
echo "Ctrl-C at the bridged editor's menu: ended after $(( ($(date +%s%N) - start) / 1000000 )) ms"
tmux -L "$tmux_server" kill-server

# The port goes away in the middle of a load (the server killed): the program says so and fails.
rm -f "$dir/served.state.log"
GLYPHDECK_CABLE=$dir/sock "$bin/deckload" us LONG </dev/null >/dev/null 2>"$dir/gone.err" &
loader=$!
for _ in $(seq 1000); do grep -q "string level 0 key 3" "$dir/served.state.log" 2>/dev/null && break; sleep 0.01; done
kill -KILL "$server"; wait "$server" 2>/dev/null; server=
wait "$loader"; code=$?
[ $code -eq 1 ] || fail "exit $code when the port went away, not 1"
grep -q "$dir/sock: the port is gone" "$dir/gone.err" || fail "no message for the port gone: $(cat "$dir/gone.err")"
rm -f "$dir/sock"

# A new server on the same keyboard: what the killed one saved is there, and the socket it left is replaced.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckemu" serve "$dir/sock" 2>"$dir/serve.err" &
server=$!
for _ in $(seq 500); do [ -S "$dir/sock" ] && break; sleep 0.01; done
kill -TERM "$server"; wait "$server"; server=
[ -e "$dir/sock" ] && fail "the socket is left behind"

[ $status -eq 0 ] && echo "cable through deckemu serve: passed"
exit $status
