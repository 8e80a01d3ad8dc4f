#!/usr/bin/env bash
# DECKEDIT on a full disk, as a user runs it in a real terminal (tmux, a server of its own): its folder
# is a small tmpfs filled to the last byte. A key's string typed there cannot go to its work file: the
# screen says so and the string is still there when the key is opened again. Quitting with the transfer
# and saving as NEWNAME: the keyboard gets the string, the save fails, no file is made and the editor
# stays in its exit menu instead of ending as if it had saved. With the room given back the same save
# lands and the editor ends with 0.
# Exit 77 (skipped) where no tmpfs can be mounted (no root).
# Usage: deckedit_full_disk_tmux_test.sh <deckedit binary> <deckemu binary> <data directory>
set -u
deckedit=$(realpath "$1")
deckemu=$(realpath "$2")
data=$(realpath "$3")

# shellcheck source=../../../tools/tests/editor_session.sh
source "$(dirname "$(realpath "$0")")/../../../tools/tests/editor_session.sh"
editor_session deckedit-full-disk "$data"
disk="$work/disk"
mkdir "$disk"
trap 'command tmux -L "$session" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$session"
      mountpoint -q "$disk" && umount -l "$disk"; rm -rf "$work"' EXIT
if ! mount -t tmpfs -o size=256k,mode=0755 glyphdeck-test "$disk" 2>"$work/mount.err"; then
    echo "SKIP: cannot mount a tmpfs: $(cat "$work/mount.err")"
    exit 77
fi
cp "$data"/deckedit.par "$data"/deckedit.hlp "$data"/deckedit.def "$data"/P* "$disk"/
cat /dev/zero >"$disk/.filler" 2>/dev/null
if printf x >>"$disk/.filler" 2>/dev/null; then echo "FAIL: the tmpfs did not fill"; exit 1; fi

# Types a text one character at a time, each on the screen (the text so far) before the next.
type_text() {
    local text=$1 i
    for ((i = 0; i < ${#text}; i++)); do
        key -l "${text:i:1}"
        expect "${text:0:i+1}"
    done
}

tmux new-session -d -s "$session" -x 90 -y 30 -c "$disk" \
    "GLYPHDECK_DEVICE=$work/keyboard.state $deckedit; echo \$? >$work/exit; sleep 600"
expect "5  Neu beginnen im Tastaturbild"
key 5                                  # start anew in the keyboard picture
expect "Tastaturbild"
key F1                                 # the string of the key under the cursor (35, level 2)
expect "Tastentext-Editor"
type_text "Qz7"
key Escape
expect "Datei nicht zu"                # message 9: the work file cannot be written
key F1                                 # the same key again
expect "Tastentext-Editor"
if ! screen | grep -qF "Qz7"; then echo "FAIL: the string is gone when the key is opened again:"; screen; exit 1; fi
key Escape
expect "Tastaturbild"
key Escape
expect "Hauptmen"
key 7
expect "Programm beenden"
key 2
expect "Zur Tastatur übertragen (J/N)?"
key Enter                              # transfer: yes
expect "Als Dateien speichern (J/N)?"
key Enter                              # save: yes
expect "Dateiname"
type_text "NEWNAME"
key Enter
# The error pause, then the exit menu again: the editor did not end.
until=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until" ]; do
    if ! screen | grep -qF "Dateiname" && screen | grep -qF "Programm beenden"; then break; fi
    sleep 0.1
done
expect "Programm beenden"
if [ -e "$work/exit" ]; then echo "FAIL: the editor ended with $(cat "$work/exit") after a save that failed"; exit 1; fi
if find "$disk" -maxdepth 1 \( -name '*NEWNAME*' -o -name '*.tmp-*' \) | grep -q .; then
    echo "FAIL: files of the failed save:"; ls -la "$disk"; exit 1
fi
typed=$("$deckemu" --state "$work/keyboard.state" type 2 35) || { echo "FAIL: deckemu type"; exit 1; }
if [ "$typed" != "Qz7" ]; then echo "FAIL: the keyboard types '$typed' on level 2, key 35"; exit 1; fi

rm "$disk/.filler"                     # room again: the same save lands
key 2
expect "Zur Tastatur übertragen (J/N)?"
key n Enter                            # no transfer this time
expect "Als Dateien speichern (J/N)?"
key Enter
expect "NEWNAME"                       # the name is offered
key Enter
until=$((SECONDS + 120))
while [ "$SECONDS" -lt "$until" ] && [ ! -s "$work/exit" ]; do sleep 0.1; done
if [ "$(cat "$work/exit" 2>/dev/null)" != 0 ]; then echo "FAIL: exit status '$(cat "$work/exit" 2>/dev/null)'"; screen; exit 1; fi
if ! grep -qx $'2 35 Qz7\r' "$disk/PNEWNAME.STR"; then
    echo "FAIL: PNEWNAME.STR lacks the string:"; cat -A "$disk/PNEWNAME.STR"; exit 1
fi
echo "deckedit on a full disk in tmux: passed"
