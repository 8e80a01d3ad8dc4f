#!/usr/bin/env bash
# The editor sharing its keyboard, in a real terminal (tmux): DECKPOKE refused while the editor is open
# and the editor's memory intact when it quits; SIGTERM and SIGHUP ending the editor with the keyboard
# saved, the terminal given back and the work files named; SIGKILL leaving a state file that parses;
# the editor started with SIGINT ignored running on; a parameter file that never ends; Ctrl-C and SIGTERM
# inside the read of a parameter file of 1 TiB.
# Usage: sharing_tmux_test.sh <deckedit> <deckpoke> <deckemu> <data directory>
set -u
deckedit=$(realpath "$1")
deckpoke=$(realpath "$2")
deckemu=$(realpath "$3")
data=$(realpath "$4")
# shellcheck source=../../tools/tests/editor_session.sh
source "$(dirname "$(realpath "$0")")/../../tools/tests/editor_session.sh"
editor_session sharing-test "$data"
export GLYPHDECK_DEVICE="$work/keyboard.state"
cd "$work" || exit 1

fail() { echo "FAIL: $*"; screen | grep -v "^$"; cat "$work/err"; exit 1; }
# Waits until the editor has FILE open (it is reading it), for at most two minutes.
wait_reading() {
    local pid fd until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do
        pid=$(editor_pid)
        if [ -n "$pid" ]; then
            for fd in /proc/"$pid"/fd/*; do
                [ "$(readlink "$fd" 2>/dev/null)" = "$1" ] && return 0
            done
        fi
        sleep 0.01
    done
    fail "the editor never opened $1"
}
# Starts the editor in a fresh session; $1 is a shell command run first (a trap). Its pid goes to
# $work/pid, its standard error to $work/err.
start() {
    tmux kill-session -t "$session" 2>/dev/null
    rm -f "$work/pid" "$work/err"
    tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
        "$1; sh -c 'echo \$\$ > $work/pid; exec env GLYPHDECK_DEVICE=$work/keyboard.state $deckedit gr 2>$work/err'; echo DECKEDIT-EXIT=\$? MODE-\$(stty -a | grep -o -- '-\?icanon' | head -1); sleep 60"
    expect "1  Hilfe"
}

# 1. DECKPOKE while the editor is open: refused, nothing sent; the editor quits with its memory intact.
start true
out=$("$deckpoke" 27 83 0 30 1 48 </dev/null 2>&1); code=$?
[ "$code" = 2 ] || fail "deckpoke exit $code: $out"
echo "$out" | grep -qF "is in use by deckedit (process $(cat "$work/pid"))" || fail "message: $out"
echo "$out" | grep -qF "$work/keyboard.state" || fail "message names no state file: $out"
key e
expect "Programm beenden"
key p
expect "DECKEDIT-EXIT=0"
grep -q "^string 0 30 " "$work/keyboard.state" && fail "the refused poke's string is in the memory"
"$deckemu" show >/dev/null || fail "the state file does not parse"
"$deckpoke" 27 83 0 30 1 48 </dev/null >/dev/null 2>&1 || fail "deckpoke after the editor"

# 2. SIGTERM and SIGHUP: saved, terminal back, the work files left and named.
for sig in TERM HUP; do
    echo "0 30 abc" > "$work/pdkt_0.tmp"
    start true
    kill -"$sig" "$(cat "$work/pid")"
    expect "DECKEDIT-EXIT="
    code=$(screen | sed -n 's/.*DECKEDIT-EXIT=\([0-9]*\).*/\1/p')
    [ "$code" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit $code"
    # The terminal given back: line mode again, the normal screen (the last picture stays on it).
    screen | grep -qF "MODE-icanon" || fail "SIG$sig: the terminal is still in raw mode"
    [ "$(tmux display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "SIG$sig: still on the alternate screen"
    grep -qF "ended by SIG$sig; the keyboard's memory is saved" "$work/err" || fail "SIG$sig: $(cat "$work/err")"
    grep -qF "pdkt_0.tmp in $work" "$work/err" || fail "SIG$sig: work files not named: $(cat "$work/err")"
    grep -qF "keyboard picture" "$work/err" || fail "SIG$sig: no word on how to continue"
    [ -f "$work/pdkt_0.tmp" ] || fail "SIG$sig: the work file is gone"
    grep -q "^string 0 30 " "$work/keyboard.state" || fail "SIG$sig: the memory lost what it held"
    "$deckemu" show >/dev/null || fail "SIG$sig: the state file does not parse"
done

# SIGKILL: nothing can be done at the moment itself; the state file still parses, the work file stays,
# and the next program runs at once (the lock died with the process).
echo "0 30 abc" > "$work/pdkt_0.tmp"
start true
kill -KILL "$(cat "$work/pid")"
expect "DECKEDIT-EXIT=137"
"$deckemu" show >/dev/null || fail "SIGKILL: the state file does not parse"
[ -f "$work/pdkt_0.tmp" ] || fail "SIGKILL: the work file is gone"
"$deckpoke" 27 67 2 </dev/null >/dev/null 2>&1 || fail "SIGKILL: the next program is refused"

# 3. Started with SIGINT ignored: the signal stays ignored, the editor runs on in its screen.
start "trap '' INT"
pid=$(cat "$work/pid")
# SIGINT is ignored (bit 2 of the ignored set): the kernel drops it as it is sent, so nothing can come
# of it later.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status")
(( 0x$ignored & 2 )) || fail "SIGINT is not ignored by the editor: SigIgn $ignored"
kill -INT "$pid"
screen | grep -qF "1  Hilfe" || fail "SIGINT ignored: the editor's screen is gone"
key e
expect "Programm beenden"
key p
expect "DECKEDIT-EXIT=0"

# 4. A parameter file that never ends (/dev/zero): a clear message, not a spin.
mv "$work/deckedit.par" "$work/deckedit.par.real"
ln -s /dev/zero "$work/deckedit.par"
tmux kill-session -t "$session" 2>/dev/null
tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
    "env GLYPHDECK_DEVICE=$work/keyboard.state $deckedit gr; echo DECKEDIT-EXIT=\$?; sleep 60"
expect "DECKEDIT-EXIT=1"
screen | grep -qF "deckedit.par nicht lesbar (endet nicht)" || fail "no message for a file that never ends"

# 5. A parameter file of 1 TiB (sparse: control characters the reader skips, hours of reading): Ctrl-C
# and SIGTERM take effect inside the read. Ctrl-C is the editor's Ctrl-Break (exit 1); SIGTERM ends it
# with the keyboard saved. The time from the signal to the end is printed.
rm -f "$work/deckedit.par"
if truncate -s 1T "$work/deckedit.par" 2>/dev/null; then
    tmux kill-session -t "$session" 2>/dev/null
    tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
        "env GLYPHDECK_DEVICE=$work/keyboard.state $deckedit gr; echo DECKEDIT-EXIT=\$?; sleep 60"
    wait_reading "$work/deckedit.par"
    tmux send-keys -t "$session" C-c    # in the middle of the read, not at a wait for a key
    expect "DECKEDIT-EXIT=1"
    rm -f "$work/ended" "$work/pid" "$work/err"
    tmux kill-session -t "$session"
    tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
        "sh -c 'echo \$\$ > $work/pid; exec env GLYPHDECK_DEVICE=$work/keyboard.state $deckedit gr 2>$work/err'; echo DECKEDIT-EXIT=\$?; date +%s%N > $work/ended; sleep 60"
    wait_reading "$work/deckedit.par"
    killed=$(date +%s%N)
    kill -TERM "$(cat "$work/pid")"
    expect "DECKEDIT-EXIT=143"
    grep -qF "ended by SIGTERM; the keyboard's memory is saved" "$work/err" || fail "1 TiB read, SIGTERM: $(cat "$work/err")"
    "$deckemu" show >/dev/null || fail "1 TiB read, SIGTERM: the state file does not parse"
    echo "1 TiB parameter file: ended $(( ($(cat "$work/ended") - killed) / 1000000 )) ms after SIGTERM"
else
    echo "1 TiB parameter file: skipped (no sparse files here)"
fi
echo "sharing in tmux: passed"
