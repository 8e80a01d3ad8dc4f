# A program through serio_raw on QEMU's own keyboard, a standard keyboard that answers FE (resend) to the
# Glyph-Deck's command bytes: the program says it cannot program that keyboard, names the port, and exits
# non-zero; nothing claims a load that did not happen.
. /lib.sh
modprobe serio_raw || fail "modprobe serio_raw"
port=$(port_with_description "i8042 KBD port") || fail "no i8042 KBD port"
bind "$port" serio_raw
node=$(raw_node "$port")
cp /data/* /tmp/ && cd /tmp
GLYPHDECK_CABLE=$node GLYPHDECK_DEVICE=/tmp/keyboard.state deckload us SAMPLEA SAMPLEA >/tmp/deckload.out 2>&1
status=$?
cat /tmp/deckload.out
[ "$status" -ne 0 ] || fail "deckload on a standard keyboard exited 0"
grep -q "$node" /tmp/deckload.out || fail "the message does not name the port $node"
grep -q "FE" /tmp/deckload.out || fail "the message does not say the keyboard answered FE"
bind "$port" atkbd
echo "PASS: deckload on the standard keyboard at $node exited $status"
