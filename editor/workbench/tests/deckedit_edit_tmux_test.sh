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
tmux new-session -d -s "$session" -x 90 -y 30 -c "$work" \
    "GLYPHDECK_DEVICE=$state $deckedit; echo DECKEDIT-EXIT=\$?; sleep 60"
expect "4  Bearbeiten im Tastaturbild"
key 3          # load a string and pictogram file
expect "SAMPLEA"
expect "Dateien laden"
key Enter      # the only pair there
expect "Hauptmen"
key 4          # the keyboard picture, after the pictograms went out
expect "Datei: SAMPLEA"
expect "Tastaturbild"
key F1         # the string of the key under the cursor
expect "Tastentext-Editor"
key -l "hey"
expect "hey"
key C-z        # undo: the y goes
key -l "p"
expect "hep"
key Escape
expect "Tastaturbild"
key F9         # copy level 2 ...
expect "Ebene kopieren auf"
key -l "1"
key Enter      # ... onto level 1
key Right
key DC         # Del: empty the next key ...
expect "Taste leeren"
key -l "j"
key Enter      # ... yes
key Escape
expect "Hauptmen"
key 7
expect "Programm beenden"
key 2
expect "Zur Tastatur übertragen (J/N)?"
key Enter      # yes, the letter offered
expect "Als Dateien speichern (J/N)?"
key Enter
expect "Dateiname"
expect "SAMPLEA"                        # the loaded name is offered: erase it for a new one
key BSpace BSpace BSpace BSpace BSpace BSpace BSpace
key -l "NEWNAME"
expect "NEWNAME"
key Enter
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
