# shellcheck shell=dash
# DECKLOAD and DECKFONT through glyphdeck-port and the kernel's serio_raw on a port behind /dev/userio,
# with the emulated keyboard (deckemu serve) on the relay's socket, against the same two programs run on
# the emulated keyboard directly: the same link trace, the same keyboard memory; atkbd has the port again
# after each program.
# shellcheck source=lib.sh
. /lib.sh
modprobe serio_raw || fail "modprobe serio_raw"
modprobe userio || fail "modprobe userio"
printf manual >/sys/bus/serio/drivers/atkbd/bind_mode || fail "atkbd bind_mode"

# run_programs DIR [PORT]: both loads in DIR, their trace in DIR/trace; with PORT through glyphdeck-port.
run_programs() {
    if ! { mkdir -p "$1" && cp /data/* "$1/" && cd "$1"; }; then fail "$1"; fi
    if [ -n "${2:-}" ]; then
        GLYPHDECK_TRACE=$1/trace lend "$2" "$1/deckload.out" deckload us SAMPLEA SAMPLEA ||
            { cat "$1/deckload.out"; fail "glyphdeck-port deckload exited $?"; }
        GLYPHDECK_TRACE=$1/trace lend "$2" "$1/deckfont.out" deckfont 3 SAMPLEA ||
            { cat "$1/deckfont.out"; fail "glyphdeck-port deckfont exited $?"; }
    else
        GLYPHDECK_TRACE=$1/trace deckload us SAMPLEA SAMPLEA >"$1/deckload.out" 2>&1 ||
            { cat "$1/deckload.out"; fail "deckload in $1 exited $?"; }
        GLYPHDECK_TRACE=$1/trace deckfont 3 SAMPLEA >"$1/deckfont.out" 2>&1 ||
            { cat "$1/deckfont.out"; fail "deckfont in $1 exited $?"; }
    fi
    cd /tmp || fail "/tmp"
}

GLYPHDECK_DEVICE=/tmp/direct/keyboard.state run_programs /tmp/direct
GLYPHDECK_DEVICE=/tmp/direct/keyboard.state deckemu show --json >/tmp/direct/memory.json || fail "deckemu show (direct)"

GLYPHDECK_DEVICE=/tmp/served.state deckemu serve /tmp/keyboard.socket >/tmp/serve.log 2>&1 &
serve=$!
wait_for "deckemu serve's socket" test -S /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket >/tmp/relay.log 2>&1 &
wait_for "the userio port" userio_port
port=$(userio_port)
# The port tool lends only the i8042's keyboard port.
glyphdeck-port --port="$port" deckload us SAMPLEA SAMPLEA >/tmp/refused.out 2>&1
status=$?
cat /tmp/refused.out
if [ "$status" -ne 2 ] || ! grep -q "not an i8042 keyboard port" /tmp/refused.out; then fail "glyphdeck-port lent $port ($status)"; fi
[ "$(driver_of "$port")" = none ] || fail "the refused port is bound to $(driver_of "$port")"
pose_as_keyboard_port "$port"
# A bridged program keeps no state file: the keyboard's memory is in the keyboard.
GLYPHDECK_DEVICE=/tmp/bridged/keyboard.state run_programs /tmp/bridged "$port"
[ -e /tmp/bridged/keyboard.state ] && fail "the bridged programs wrote a state file"
cat /tmp/bridged/deckload.out
kill -TERM "$serve"
wait "$serve"
GLYPHDECK_DEVICE=/tmp/served.state deckemu show --json >/tmp/bridged/memory.json || fail "deckemu show (served)"

cmp /tmp/direct/trace /tmp/bridged/trace || { diff /tmp/direct/trace /tmp/bridged/trace | head -20; fail "the traces differ"; }
cmp /tmp/direct/memory.json /tmp/bridged/memory.json ||
    { diff /tmp/direct/memory.json /tmp/bridged/memory.json | head -20; fail "the keyboard memories differ"; }
echo "PASS: $(wc -l </tmp/direct/trace) sequences through glyphdeck-port on $port, the same trace and memory as direct"
