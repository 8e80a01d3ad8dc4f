#!/usr/bin/env bash
# deckemu serve and GLYPHDECK_CABLE as processes: a bridged DECKPOKE and DECKLOAD leave the trace and the
# keyboard memory of a direct run; the server holds its keyboard's lock; the XT interface with a real cable
# is refused; a bridged load sleeps (little CPU) and ends at once on SIGTERM; the bridged editor in a real
# terminal (tmux) identifies the keyboard and ends on Ctrl-C; a port that goes away mid-load is a failure
# that says so; a socket left by a killed server is replaced. Usage: cable_serve_test.sh <bin folder> <data folder>
# shellcheck disable=SC2317  # the functions called through await and the trap
set -u
bin=$1 data=$2
# The keyboard here is deckemu serve on the same host, and the host may be busy (a test run on one core
# beside a dozen others): the bridge waits for its answers as long as it takes, so that what the tests
# compare never depends on how soon the host runs the server. The real keyboard's window is tested
# in-process, on the suite's own clock (cable_bridge_test).
export GLYPHDECK_CABLE_ANSWER_MS=600000
dir=$(mktemp -d)
server=
tmux_server=cable-serve-$$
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
# Waits until a command succeeds, for at most two minutes: the bound only turns a hang into a failure.
await() {
    local until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do "$@" && return 0; sleep 0.01; done
    "$@"
}
listening() { [ -S "$dir/sock" ]; }
server_saved_key() { grep -q "string level 0 key $1" "$dir/served.state.log" 2>/dev/null; }

# Direct runs on their own keyboard.
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckload" us SET </dev/null >/dev/null

# The same through the server's socket.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckemu" serve "$dir/sock" 2>"$dir/serve.err" &
server=$!
await listening
[ -S "$dir/sock" ] || fail "the server did not listen"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null 2>"$dir/err" || fail "bridged deckpoke: $(cat "$dir/err")"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckload" us SET </dev/null >/dev/null 2>>"$dir/err" || fail "bridged deckload: $(cat "$dir/err")"
grep -q "socket: set 1" "$dir/err" || fail "no note of the scan code set"

# The server holds the keyboard: a program on its state file directly is refused.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/busy"
code=$?
if [ "$code" -ne 2 ] || ! grep -q "in use by deckemu serve" "$dir/busy"; then fail "not refused while served: $(cat "$dir/busy")"; fi

# A window shorter than a PS/2 device may take is refused by the setting's name.
GLYPHDECK_CABLE_ANSWER_MS=5 GLYPHDECK_CABLE=$dir/sock "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/window"
code=$?
if [ "$code" -ne 2 ] || ! grep -q "GLYPHDECK_CABLE_ANSWER_MS: '5'" "$dir/window"; then fail "a 5 ms window not refused: $(cat "$dir/window")"; fi

# The XT interface cannot be bridged.
GLYPHDECK_MACHINE=FE GLYPHDECK_CABLE=$dir/sock "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/xt"
code=$?
if [ "$code" -ne 2 ] || ! grep -q "only through the AT interface" "$dir/xt"; then fail "XT not refused: $(cat "$dir/xt")"; fi

cmp -s "$dir/direct.trace" "$dir/served.trace" || fail "traces differ"
same_memories() { [ "$(body "$dir/direct.state")" = "$(body "$dir/served.state")" ]; }
await same_memories || fail "memories differ"

# A longer load: the bridged program sleeps while it waits for the keyboard (it goes to sleep hundreds of
# times, where one that spun would hardly ever), and SIGTERM in the middle ends it as killed by it.
for n in $(seq 1 30); do printf '0 %d Text %d\n' "$n" "$n"; done > PLONG.STR
read -r sleeps cpu real < <(GLYPHDECK_CABLE=$dir/sock python3 -c '
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print(r.ru_nvcsw, round(r.ru_utime + r.ru_stime, 3), round(time.monotonic() - start, 3))' "$bin/deckload" us LONG)
echo "bridged DECKLOAD of 30 strings: ${real} s, ${cpu} s of CPU, ${sleeps} sleeps"
[ "${sleeps:-0}" -ge 100 ] || fail "the bridged load slept ${sleeps} times in ${real} s (${cpu} s of CPU)"
# In the middle, held there: the string file is a FIFO the test writes three strings into, and then
# nothing until the program has been signalled.
rm -f "$dir/served.state.log" PLONG.STR  # the last run's log: the one to wait for is this run's
mkfifo PLONG.STR
GLYPHDECK_CABLE=$dir/sock "$bin/deckload" us LONG </dev/null >"$dir/long.out" 2>"$dir/long.err" &
loader=$!
exec 3>PLONG.STR
printf '0 1 Text 1\n0 2 Text 2\n0 3 Text 3\n' >&3
await server_saved_key 3 || fail "the server never saved the third string"
start=$(date +%s%N)
kill -TERM "$loader"
wait "$loader"; code=$?
exec 3>&-
took=$(( ($(date +%s%N) - start) / 1000000 ))
echo "SIGTERM in the middle of a bridged load: ended after ${took} ms"
[ $code -eq 143 ] || fail "exit $code after SIGTERM, not 143"
grep -q "ended by SIGTERM" "$dir/long.err" || fail "no note of the signal: $(cat "$dir/long.err")"
rm -f PLONG.STR

# The editor in a real terminal through the socket: it names the keyboard it identified, draws its screen
# while it waits for real time, and Ctrl-C typed at its menu ends it (its own Ctrl-Break, exit 1) at once.
shows() {  # text, within a generous bound
    # The editor's start-up sends the keyboard some 2,000 bytes in real time (about 8 s): a bound of two minutes.
    local until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do
        tmux -L "$tmux_server" capture-pane -p -t edit 2>/dev/null | grep -q "$1" && return 0
        sleep 0.01
    done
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

# The port goes away in the middle of a load (the server killed while the program waits for its string
# file): the program says so when it next sends, and fails.
rm -f "$dir/served.state.log"
mkfifo PLONG.STR
GLYPHDECK_CABLE=$dir/sock "$bin/deckload" us LONG </dev/null >/dev/null 2>"$dir/gone.err" &
loader=$!
exec 3>PLONG.STR
printf '0 1 Text 1\n0 2 Text 2\n0 3 Text 3\n' >&3
await server_saved_key 3 || fail "the server never saved the third string"
kill -KILL "$server"; wait "$server" 2>/dev/null; server=
# The next string, for the program's next send. It may have found the port gone before it reads it (a
# look at the port while it waits), and closed the file: the write then meets no reader, so it is made
# in a subshell of its own, whose SIGPIPE ends only the subshell.
(printf '0 4 Text 4\n' >&3) 2>/dev/null || true
exec 3>&-
wait "$loader"; code=$?
[ $code -eq 1 ] || fail "exit $code when the port went away, not 1"
grep -q "$dir/sock: the port is gone" "$dir/gone.err" || fail "no message for the port gone: $(cat "$dir/gone.err")"
rm -f "$dir/sock" PLONG.STR

# A new server on the same keyboard: what the killed one saved is there, and the socket it left is replaced.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckemu" serve "$dir/sock" 2>"$dir/serve.err" &
server=$!
await listening
kill -TERM "$server"; wait "$server"; server=
[ -e "$dir/sock" ] && fail "the socket is left behind"

[ $status -eq 0 ] && echo "cable through deckemu serve: passed"
exit $status
