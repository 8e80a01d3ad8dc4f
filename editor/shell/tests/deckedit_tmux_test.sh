#!/usr/bin/env bash
# DECKEDIT as a user runs it, in a real terminal (tmux): the keyboard identified in the title, the main
# menu walked, the help read, the drive form opened, quitting through the exit menu, and the terminal
# given back. Usage: deckedit_tmux_test.sh <deckedit binary> <data directory>
set -u
deckedit=$(realpath "$1")
data=$(realpath "$2")
# shellcheck source=../../../tools/tests/editor_session.sh
source "$(dirname "$(realpath "$0")")/../../../tools/tests/editor_session.sh"
editor_session deckedit-test "$data"

tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
    "GLYPHDECK_DEVICE=$work/keyboard.state $deckedit gr; echo DECKEDIT-EXIT=\$?; sleep 60"
expect "Tast.:"
expect "Layout gr"
expect "1  Hilfe"
key Up Down Enter   # round to the last item and back to the first: Hilfe
expect "Hilfemen"
key 1
expect "Seite 1"
expect "Allgemeines"
key PgDn
expect "Seite 2"
key Escape
expect "Hilfemen"
key Escape
expect "1  Hilfe"
key v
expect "Verzeichnis:"
key Escape
expect "1  Hilfe"
key e
expect "Programm beenden"
key p
expect "DECKEDIT-EXIT=0"
# The terminal is restored: the editor's frame is gone with its screen.
if screen | grep -qF "╔"; then echo "FAIL: the editor's screen is still there"; screen; exit 1; fi

# NO_COLOR: the monochrome screen, its highlight in inverse video and no colour at all.
tmux kill-session -t "$session"
tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
    "NO_COLOR=1 GLYPHDECK_DEVICE=$work/keyboard.state $deckedit; echo DECKEDIT-EXIT=\$?; sleep 60"
expect "1  Hilfe"
drawn=$(tmux capture-pane -t "$session" -p -e)
if printf '%s' "$drawn" | grep -qE $'\e\\[([0-9]*;)*(3[0-7]|4[0-7]|9[0-7]|10[0-7])(;[0-9]*)*m'; then
    echo "FAIL: colours with NO_COLOR:"; printf '%s\n' "$drawn" | cat -v; exit 1
fi
if ! printf '%s' "$drawn" | grep -qF $'\e[7m1'; then
    echo "FAIL: no inverse highlight with NO_COLOR:"; printf '%s\n' "$drawn" | cat -v; exit 1
fi
key e
expect "Programm beenden"
key p
expect "DECKEDIT-EXIT=0"
echo "deckedit in tmux: passed"
