# shellcheck shell=dash
# The loads of cable_load.sh on an untranslated port: a port of type 01 behind /dev/userio (an 8042 that
# does not translate, as i8042.direct=1 gives), whose relay makes the emulated keyboard (deckemu serve,
# set 1) send set 2 as a real keyboard does there; the bridge must find the type and translate set 2
# itself. The same link trace and keyboard memory as the direct run.
# shellcheck source=lib.sh
. /lib.sh
userio_ready

run_direct /tmp/direct
serve_keyboard /tmp/served.state /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket --untranslated >/tmp/relay.log 2>&1 &
relay=$!
wait_for "the userio port" userio_port
port=$(userio_port)
[ "$(cat "/sys/bus/serio/devices/$port/id/type")" = 01 ] || fail "$port is not of type 01"
# The identify answer is no scan code: it reaches the port as a keyboard sends it, FA AB 83 (the
# socket's FA AB 41 is what a translating 8042 makes of it; the relay gives it back untranslated).
bind "$port" serio_raw
serio_rig exchange "$(raw_node "$port")" F2:3 >/tmp/identify || { cat /tmp/identify; fail "identify"; }
expect /tmp/identify "F2 -> FA AB 83"
bind "$port" atkbd
pose_as_keyboard_port "$port"
run_bridged /tmp/bridged "$port" /tmp/served.state
grep -q "(serio type 01): set 2 read, translated to set 1 here" /tmp/bridged/deckload.out ||
    fail "the bridge did not take $port for an untranslated port"
# The server has ended: the relay reports what it sent in set 2.
wait "$relay"
cat /tmp/relay.log
grep -q "^relay: untranslated: [1-9][0-9]* scan codes sent in set 2" /tmp/relay.log ||
    fail "the keyboard's scan codes did not reach the port in set 2"
same_runs /tmp/direct /tmp/bridged
echo "PASS: $(wc -l </tmp/direct/trace) sequences through glyphdeck-port on the untranslated $port, the same trace and memory as direct"
