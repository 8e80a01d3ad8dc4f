#!/usr/bin/env bash
# DECKEDIT as a user runs it, in a real terminal (tmux): the sample pair loaded, one key's string edited
# in the keyboard picture (with an undo), the level copied onto another, the next key emptied, then
# quitting with the transfer and saving under a new name. The keyboard is then asked what the key
# types, and the saved string file is read.
# Usage: deckedit_edit_tmux_test.sh <deckedit binary> <deckemu binary> <data directory>
set -u
deckedit=$(realpath "$1")
deckemu=$(realpath "$2")
data=$(realpath "$3")
# shellcheck source=../../../tools/tests/editor_session.sh
source "$(dirname "$(realpath "$0")")/../../../tools/tests/editor_session.sh"
editor_session deckedit-edit-test "$data" "$data"/samples/PSAMPLEA.*
state="$work/keyboard.state"
settle=1.5

# Types a text one character at a time, as a person does.
type_slowly() {
    local text=$1 i
    for ((i = 0; i < ${#text}; i++)); do
        tmux send-keys -t "$session" -l "${text:i:1}"
        sleep 0.2
    done
}

tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
    "GLYPHDECK_DEVICE=$state $deckedit; echo DECKEDIT-EXIT=\$?; sleep 60"
expect "4  Bearbeiten im Tastaturbild"
tmux send-keys -t "$session" 3          # load a string and pictogram file
expect "SAMPLEA"
expect "Dateien laden"
tmux send-keys -t "$session" Enter      # the only pair there
expect "Hauptmen"
tmux send-keys -t "$session" 4          # the keyboard picture, after the pictograms went out
expect "Datei: SAMPLEA"
expect "Tastaturbild"
tmux send-keys -t "$session" F1         # the string of the key under the cursor
expect "Tastentext-Editor"
type_slowly "hey"
expect "hey"
tmux send-keys -t "$session" C-z        # undo: the y goes
sleep 0.5
type_slowly "p"
expect "hep"
tmux send-keys -t "$session" Escape
expect "Tastaturbild"
tmux send-keys -t "$session" F9         # copy level 2 ...
expect "Ebene kopieren auf"
type_slowly "1"
tmux send-keys -t "$session" Enter      # ... onto level 1
sleep 2
tmux send-keys -t "$session" Right
sleep 0.5
tmux send-keys -t "$session" DC         # Del: empty the next key ...
expect "Taste leeren"
type_slowly "j"
tmux send-keys -t "$session" Enter      # ... yes
sleep 2
tmux send-keys -t "$session" Escape
expect "Hauptmen"
tmux send-keys -t "$session" 7
expect "Programm beenden"
tmux send-keys -t "$session" 2
expect "Zur Tastatur übertragen (J/N)?"
tmux send-keys -t "$session" Enter      # yes, the letter offered
expect "Als Dateien speichern (J/N)?"
tmux send-keys -t "$session" Enter
expect "Dateiname"
expect "SAMPLEA"                        # the loaded name is offered: erase it for a new one
for i in 1 2 3 4 5 6 7; do tmux send-keys -t "$session" BSpace; done
type_slowly "NEWNAME"
expect "NEWNAME"
tmux send-keys -t "$session" Enter
expect "DECKEDIT-EXIT=0"

# The key edited is the one the picture starts on: key 35 on level 2.
for level in 1 2; do
    typed=$("$deckemu" --state "$state" type $level 35) || { echo "FAIL: deckemu type"; exit 1; }
    if [ "$typed" != "hep" ]; then echo "FAIL: the keyboard types '$typed' on level $level, key 35"; exit 1; fi
    if ! grep -qx "$level 35 hep"$'\r' "$work/PNEWNAME.STR"; then
        echo "FAIL: PNEWNAME.STR lacks the edited string on level $level:"; cat -A "$work/PNEWNAME.STR"; exit 1
    fi
done
if grep -q '^[12] 36 ' "$work/PNEWNAME.STR"; then
    echo "FAIL: the emptied key 36 is in PNEWNAME.STR:"; cat -A "$work/PNEWNAME.STR"; exit 1
fi
if ! grep -qx $'0 104 Mit freundlichen Gruessen\r' "$work/PNEWNAME.STR"; then
    echo "FAIL: PNEWNAME.STR lost the loaded strings:"; cat -A "$work/PNEWNAME.STR"; exit 1
fi
echo "deckedit edit in tmux: passed"
