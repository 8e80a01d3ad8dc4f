# shellcheck shell=dash
# QEMU's own PS/2 keyboard on the i8042's keyboard port, through serio_raw: a standard keyboard that
# identifies itself (F2 -> FA AB 41 through the translating 8042) and answers FE to the Glyph-Deck's
# command bytes, as a keyboard that cannot be programmed does.
# shellcheck source=lib.sh
. /lib.sh
modprobe serio_raw || fail "modprobe serio_raw"
port=$(port_with_description "i8042 KBD port") || fail "no i8042 KBD port"
[ "$(driver_of "$port")" = atkbd ] || fail "$port starts bound to $(driver_of "$port")"
bind "$port" serio_raw
node=$(raw_node "$port")
serio_rig exchange "$node" F2:3 1B:1 43:1 46:1 7D:1 >/tmp/exchange || { cat /tmp/exchange; fail "exchange"; }
cat /tmp/exchange
expect /tmp/exchange "F2 -> FA AB 41"
for byte in 1B 43 46 7D; do expect /tmp/exchange "$byte -> FE"; done
bind "$port" atkbd
echo "PASS: $port ($node) is a standard keyboard; atkbd has it back"
