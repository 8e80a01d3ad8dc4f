# shellcheck shell=dash
# Shared by the guest's scenarios (sourced): finding ports, waiting for what the kernel does, checking.
# Runs under busybox sh inside the test's initramfs.

fail() { echo "FAIL: $*"; exit 1; }

# wait_for WHAT COMMAND...: runs COMMAND until it succeeds; 30 s without it is a hang, not slowness.
wait_for() {
    what=$1; shift
    tries=0
    until "$@" >/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -ge 300 ] && fail "timed out waiting for $what"
        sleep 0.1
    done
}

# port_with_description TEXT: the serio port (serioN) whose description is TEXT.
port_with_description() {
    for dir in /sys/bus/serio/devices/serio*; do
        [ "$(cat "$dir/description")" = "$1" ] && { basename "$dir"; return 0; }
    done
    return 1
}

# userio_port: the port a program registered through /dev/userio (it has no description of its own).
userio_port() {
    for dir in /sys/bus/serio/devices/serio*; do
        [ -z "$(cat "$dir/description")" ] && { basename "$dir"; return 0; }
    done
    return 1
}

# driver_of PORT: the driver bound to PORT, or "none".
driver_of() {
    if [ -e "/sys/bus/serio/devices/$1/driver" ]; then
        basename "$(readlink "/sys/bus/serio/devices/$1/driver")"
    else
        echo none
    fi
}

# bind PORT DRIVER: binds DRIVER (serio_raw, atkbd) to PORT and checks that it took it.
bind() {
    printf '%s' "$2" >"/sys/bus/serio/devices/$1/drvctl" || fail "binding $2 to $1"
    [ "$(driver_of "$1")" = "$2" ] || fail "$1 is bound to $(driver_of "$1"), not $2"
}

# raw_node PORT: the /dev/serio_rawN of PORT, bound to serio_raw.
raw_node() {
    node=
    for entry in "/sys/bus/serio/devices/$1/misc"/*; do [ -e "$entry" ] && node=${entry##*/}; done
    if [ -z "$node" ] || [ ! -c "/dev/$node" ]; then fail "$1 has no serio_raw node"; fi
    echo "/dev/$node"
}

# expect FILE LINE: FILE has the line LINE.
expect() {
    grep -qxF "$2" "$1" || { cat "$1"; fail "no line '$2' in $1"; }
}

# pose_as_keyboard_port PORT: PORT's description reads "i8042 KBD port", the only port glyphdeck-port
# lends. The kernel gives a userio port no description; a file mounted over the attribute gives it one,
# and everything else of the port (drvctl, driver, misc, id) stays the kernel's own.
pose_as_keyboard_port() {
    echo "i8042 KBD port" >"/tmp/$1.description"
    mount --bind "/tmp/$1.description" "/sys/bus/serio/devices/$1/description" || fail "mount over $1's description"
}

# lend PORT OUTPUT PROGRAM [ARGS...]: PROGRAM through glyphdeck-port on PORT, its messages in OUTPUT; the
# port must be atkbd's again afterwards. Returns the tool's exit status.
lend() {
    lend_port=$1 lend_output=$2
    shift 2
    glyphdeck-port --port="$lend_port" "$@" >"$lend_output" 2>&1
    lend_status=$?
    [ "$(driver_of "$lend_port")" = atkbd ] || { cat "$lend_output"; fail "after $1, $lend_port is bound to $(driver_of "$lend_port")"; }
    return $lend_status
}

# The loads the bridge's scenarios compare: DECKLOAD of a sample set and DECKFONT, on the emulated keyboard
# and through glyphdeck-port, with the programs and data the test's CMakeLists.txt gives (`programs`).

# run_programs DIR [PORT]: both loads in DIR, their trace in DIR/trace; with PORT through glyphdeck-port.
run_programs() {
    if ! { mkdir -p "$1" && cp /data/* "$1/" && cd "$1"; }; then fail "$1"; fi
    run_in "$1" "${2:-}" deckload us SAMPLEA SAMPLEA
    run_in "$1" "${2:-}" deckfont 3 SAMPLEA
    cd /tmp || fail "/tmp"
}

# run_in DIR PORT PROGRAM [ARGS...]: PROGRAM (in the current folder), its trace in DIR/trace, its messages
# in DIR/PROGRAM.out; with PORT (not empty) through glyphdeck-port. It must exit 0.
run_in() {
    run_dir=$1 run_port=$2
    shift 2
    if [ -n "$run_port" ]; then
        GLYPHDECK_TRACE=$run_dir/trace lend "$run_port" "$run_dir/$1.out" "$@"
    else
        GLYPHDECK_TRACE=$run_dir/trace "$@" >"$run_dir/$1.out" 2>&1
    fi
    run_status=$?
    if [ "$run_status" -ne 0 ]; then
        cat "$run_dir/$1.out"
        fail "$1 in $run_dir${run_port:+ through glyphdeck-port on $run_port} exited $run_status"
    fi
}

# run_direct DIR: both loads on the emulated keyboard of DIR/keyboard.state, its memory in DIR/memory.json.
run_direct() {
    GLYPHDECK_DEVICE=$1/keyboard.state run_programs "$1"
    GLYPHDECK_DEVICE=$1/keyboard.state deckemu show --json >"$1/memory.json" || fail "deckemu show ($1)"
}

# serve_keyboard STATE SOCKET: the emulated keyboard of STATE behind SOCKET (deckemu serve, its messages
# in SOCKET.log, its process id in $served), once its socket is there.
serve_keyboard() {
    GLYPHDECK_DEVICE=$1 deckemu serve "$2" >"$2.log" 2>&1 &
    served=$!
    wait_for "deckemu serve's socket" test -S "$2"
}

# run_bridged DIR PORT STATE: both loads through glyphdeck-port on PORT, whose relay ends at the keyboard
# that serve_keyboard serves from STATE; then the server ends and the keyboard's memory is read into
# DIR/memory.json. A bridged program keeps no state file: the keyboard's memory is in the keyboard.
run_bridged() {
    GLYPHDECK_DEVICE=$1/keyboard.state run_programs "$1" "$2"
    [ -e "$1/keyboard.state" ] && fail "the bridged programs wrote a state file"
    cat "$1/deckload.out"
    kill -TERM "$served"
    wait "$served"
    GLYPHDECK_DEVICE=$3 deckemu show --json >"$1/memory.json" || fail "deckemu show (served)"
}

# same_runs DIRECT BRIDGED: the two runs' traces and keyboard memories are the same.
same_runs() {
    cmp "$1/trace" "$2/trace" || { diff "$1/trace" "$2/trace" | head -20; fail "the traces differ"; }
    cmp "$1/memory.json" "$2/memory.json" ||
        { diff "$1/memory.json" "$2/memory.json" | head -20; fail "the keyboard memories differ"; }
}

# userio_ready: serio_raw and userio loaded, and atkbd told to leave new ports alone, so that a port a
# scenario makes behind /dev/userio waits for the driver the scenario binds.
userio_ready() {
    modprobe serio_raw || fail "modprobe serio_raw"
    modprobe userio || fail "modprobe userio"
    printf manual >/sys/bus/serio/drivers/atkbd/bind_mode || fail "atkbd bind_mode"
}
