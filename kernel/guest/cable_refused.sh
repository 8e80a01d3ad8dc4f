# shellcheck shell=dash
# A program through glyphdeck-port and serio_raw on QEMU's own keyboard, the i8042's keyboard port with a
# standard keyboard that answers FE (resend) to the Glyph-Deck's command bytes: the program says it
# cannot program that keyboard, names the port, and exits non-zero; nothing claims a load that did not
# happen; atkbd has the port back.
# shellcheck source=lib.sh
. /lib.sh
port=$(port_with_description "i8042 KBD port") || fail "no i8042 KBD port"
[ "$(driver_of "$port")" = atkbd ] || fail "$port starts bound to $(driver_of "$port")"
if ! { cp /data/* /tmp/ && cd /tmp; }; then fail "/tmp"; fi
# The tool finds the port itself and loads serio_raw (modprobe) as it would on a PC.
glyphdeck-port deckload us SAMPLEA SAMPLEA >/tmp/deckload.out 2>&1
status=$?
cat /tmp/deckload.out
[ "$(driver_of "$port")" = atkbd ] || fail "after the refusal, $port is bound to $(driver_of "$port")"
[ "$status" -ne 0 ] || fail "deckload on a standard keyboard exited 0"
grep -q "lent to deckload as /dev/serio_raw" /tmp/deckload.out || fail "glyphdeck-port did not lend $port"
node=$(sed -n 's/.* lent to deckload as \(\/dev\/serio_raw[0-9]*\).*/\1/p' /tmp/deckload.out)
grep "^deckload: " /tmp/deckload.out | grep -v GLYPHDECK_CABLE | grep -F "$node" | grep -q "FE" ||
    fail "deckload's message does not name the port $node and the FE it was answered"
[ -e /tmp/keyboard.state ] && fail "deckload wrote a state file"
echo "PASS: deckload through glyphdeck-port on the standard keyboard of $port ($node) exited $status"
