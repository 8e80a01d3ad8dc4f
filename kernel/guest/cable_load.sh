# DECKLOAD and DECKFONT through the kernel's serio_raw on a port behind /dev/userio, with the emulated
# keyboard (deckemu serve) on the relay's socket, against the same two programs run on the emulated
# keyboard directly: the same link trace, the same keyboard memory.
. /lib.sh
modprobe serio_raw || fail "modprobe serio_raw"
modprobe userio || fail "modprobe userio"
printf manual >/sys/bus/serio/drivers/atkbd/bind_mode || fail "atkbd bind_mode"

# run_programs DIR: both loads in DIR, their trace in DIR/trace; the environment says where the keyboard is.
run_programs() {
    mkdir -p "$1" && cp /data/* "$1/" && cd "$1" || fail "$1"
    GLYPHDECK_TRACE=$1/trace deckload us SAMPLEA SAMPLEA >"$1/deckload.out" 2>&1 ||
        { cat "$1/deckload.out"; fail "deckload in $1 exited $?"; }
    GLYPHDECK_TRACE=$1/trace deckfont 3 SAMPLEA >"$1/deckfont.out" 2>&1 ||
        { cat "$1/deckfont.out"; fail "deckfont in $1 exited $?"; }
    cd /tmp
}

GLYPHDECK_DEVICE=/tmp/direct/keyboard.state run_programs /tmp/direct
GLYPHDECK_DEVICE=/tmp/direct/keyboard.state deckemu show --json >/tmp/direct/memory.json || fail "deckemu show (direct)"

GLYPHDECK_DEVICE=/tmp/served.state deckemu serve /tmp/keyboard.socket >/tmp/serve.log 2>&1 &
serve=$!
wait_for "deckemu serve's socket" test -S /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket >/tmp/relay.log 2>&1 &
wait_for "the userio port" userio_port
port=$(userio_port)
bind "$port" serio_raw
node=$(raw_node "$port")
# A bridged program keeps no state file: the keyboard's memory is in the keyboard.
GLYPHDECK_CABLE=$node GLYPHDECK_DEVICE=/tmp/bridged/keyboard.state run_programs /tmp/bridged
[ -e /tmp/bridged/keyboard.state ] && fail "the bridged programs wrote a state file"
grep -h GLYPHDECK_CABLE /tmp/bridged/deckload.out
kill -TERM "$serve"
wait "$serve"
GLYPHDECK_DEVICE=/tmp/served.state deckemu show --json >/tmp/bridged/memory.json || fail "deckemu show (served)"

cmp /tmp/direct/trace /tmp/bridged/trace || { diff /tmp/direct/trace /tmp/bridged/trace | head -20; fail "the traces differ"; }
cmp /tmp/direct/memory.json /tmp/bridged/memory.json ||
    { diff /tmp/direct/memory.json /tmp/bridged/memory.json | head -20; fail "the keyboard memories differ"; }
echo "PASS: $(wc -l </tmp/direct/trace) sequences through $port ($node), the same trace and memory as direct"
