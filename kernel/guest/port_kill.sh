# shellcheck shell=dash
# SIGKILL of a program in the middle of a load through glyphdeck-port: the tool gives the port back to
# atkbd all the same and exits 128+9. The relay holds the program there: when DECKFONT has sent its 300th
# byte the relay stops it (SIGSTOP) before the byte reaches the keyboard, so it is killed waiting for that
# byte's answer, however fast the machine is.
# shellcheck source=lib.sh
. /lib.sh
modprobe userio || fail "modprobe userio"
printf manual >/sys/bus/serio/drivers/atkbd/bind_mode || fail "atkbd bind_mode"
GLYPHDECK_DEVICE=/tmp/served.state deckemu serve /tmp/keyboard.socket >/tmp/serve.log 2>&1 &
wait_for "deckemu serve's socket" test -S /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket --stop-after 300 deckfont >/tmp/relay.log 2>&1 &
wait_for "the userio port" userio_port
port=$(userio_port)
pose_as_keyboard_port "$port"
if ! { cp /data/* /tmp/ && cd /tmp; }; then fail "/tmp"; fi
glyphdeck-port --port="$port" deckfont 3 SAMPLEA >/tmp/port.out 2>&1 &
tool=$!
stopped() { grep -q "^relay: stopped deckfont" /tmp/relay.log; }
wait_for "deckfont held by the relay" stopped
[ "$(driver_of "$port")" = serio_raw ] || fail "during the load $port is bound to $(driver_of "$port")"
program=$(sed -n 's/^relay: stopped deckfont (pid \([0-9]*\)).*/\1/p' /tmp/relay.log)
kill -KILL "$program" || fail "kill -KILL $program"
wait "$tool"
status=$?
cat /tmp/relay.log /tmp/port.out
[ "$status" -eq 137 ] || fail "glyphdeck-port exited $status, not 137 (128 + SIGKILL)"
[ "$(driver_of "$port")" = atkbd ] || fail "after SIGKILL, $port is bound to $(driver_of "$port")"
echo "PASS: deckfont killed in the middle of its load; $port is atkbd's again"
