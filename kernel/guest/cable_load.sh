# shellcheck shell=dash
# DECKLOAD and DECKFONT through glyphdeck-port and the kernel's serio_raw on a port behind /dev/userio
# (type 06, a translating 8042's), with the emulated keyboard (deckemu serve) on the relay's socket,
# against the same two programs run on the emulated keyboard directly: the same link trace, the same
# keyboard memory; atkbd has the port again after each program.
# shellcheck source=lib.sh
. /lib.sh
userio_ready

run_direct /tmp/direct
serve_keyboard /tmp/served.state /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket >/tmp/relay.log 2>&1 &
wait_for "the userio port" userio_port
port=$(userio_port)
# The port tool lends only the i8042's keyboard port.
glyphdeck-port --port="$port" deckload us SAMPLEA SAMPLEA >/tmp/refused.out 2>&1
status=$?
cat /tmp/refused.out
if [ "$status" -ne 2 ] || ! grep -q "not an i8042 keyboard port" /tmp/refused.out; then fail "glyphdeck-port lent $port ($status)"; fi
[ "$(driver_of "$port")" = none ] || fail "the refused port is bound to $(driver_of "$port")"
# The emulated keyboard identifies itself as a real one does through a translating 8042: FA AB 41.
bind "$port" serio_raw
serio_rig exchange "$(raw_node "$port")" F2:3 >/tmp/identify || { cat /tmp/identify; fail "identify"; }
expect /tmp/identify "F2 -> FA AB 41"
bind "$port" atkbd
pose_as_keyboard_port "$port"
run_bridged /tmp/bridged "$port" /tmp/served.state
same_runs /tmp/direct /tmp/bridged
echo "PASS: $(wc -l </tmp/direct/trace) sequences through glyphdeck-port on $port, the same trace and memory as direct"
