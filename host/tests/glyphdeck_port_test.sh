#!/usr/bin/env bash
# glyphdeck-port on a fake sysfs tree in a temporary folder: it binds the i8042 keyboard port to
# serio_raw (no line end), runs the program with GLYPHDECK_CABLE set to the node, and binds atkbd again
# however the program ends (exit, SIGKILL, a crash) and when the tool itself gets SIGTERM; it refuses a
# port that is not the keyboard port; --dry-run changes nothing. Usage: glyphdeck_port_test.sh <glyphdeck-port>
set -u
tool=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

make_tree() {
    rm -rf "${root:?}/sys" "${root:?}/dev"
    local port=$root/sys/bus/serio/devices/serio0 aux=$root/sys/bus/serio/devices/serio1
    mkdir -p "$port/misc/serio_raw0" "$aux" "$root/sys/bus/serio/drivers/serio_raw" "$root/sys/bus/serio/drivers/atkbd" "$root/dev"
    echo "i8042 KBD port" > "$port/description"
    echo "i8042 AUX port" > "$aux/description"
    ln -s ../../../bus/serio/drivers/atkbd "$port/driver"
    printf atkbd > "$port/drvctl"
    : > "$root/dev/serio_raw0"
}
drvctl() { cat "$root/sys/bus/serio/devices/serio0/drvctl"; }
run() { GLYPHDECK_SYSFS=$root/sys GLYPHDECK_DEV_ROOT=$root/dev "$tool" "$@"; }

# The program sees the node and the bound port, exits 7: the tool exits 7, atkbd is back.
make_tree
out=$(run sh -c 'echo "$GLYPHDECK_CABLE $(cat '"$root"'/sys/bus/serio/devices/serio0/drvctl)"; exit 7' 2>"$root/err")
code=$?
[ "$out" = "$root/dev/serio_raw0 serio_raw" ] || fail "the program saw '$out'"
[ $code -eq 7 ] || fail "exit code $code, not the program's 7"
[ "$(drvctl)" = atkbd ] || fail "atkbd not bound after an exit: $(drvctl)"
grep -q "types nothing into Linux" "$root/err" || fail "no warning that the keyboard types nothing"
grep -q "printf atkbd | sudo tee $root/sys/bus/serio/devices/serio0/drvctl" "$root/err" || fail "no command to give it back"

# SIGKILL of the program, and a crash: atkbd is back, the exit says the signal.
for sig in KILL SEGV; do
    make_tree
    run sh -c "kill -$sig \$\$" 2>/dev/null
    code=$?
    [ "$(drvctl)" = atkbd ] || fail "atkbd not bound after SIG$sig of the program"
    [ $code -gt 128 ] || fail "exit $code after SIG$sig"
done

# SIGTERM to the tool while the program runs: passed on, the program ends, atkbd is back.
make_tree
fifo=$root/started; mkfifo "$fifo"
GLYPHDECK_SYSFS=$root/sys GLYPHDECK_DEV_ROOT=$root/dev "$tool" sh -c "echo up > $fifo; exec sleep 60" 2>/dev/null &
pid=$!
read -r _ < "$fifo"
kill -TERM $pid
wait $pid
code=$?
[ "$(drvctl)" = atkbd ] || fail "atkbd not bound after SIGTERM of the tool"
[ $code -eq 143 ] || fail "exit $code after SIGTERM of the tool, not 143"

# Not the keyboard port: refused, nothing bound.
make_tree
run --port=serio1 true 2>"$root/err"; code=$?
[ $code -eq 2 ] || fail "the AUX port was not refused ($code)"
grep -q "not an i8042 keyboard port" "$root/err" || fail "no message for the AUX port"
[ "$(drvctl)" = atkbd ] || fail "drvctl written for a refused port"

# --dry-run: says what it would do, changes nothing.
make_tree
out=$(run --dry-run sh -c 'exit 0')
echo "$out" | grep -q "printf serio_raw > $root/sys/bus/serio/devices/serio0/drvctl" || fail "dry run: $out"
[ "$(drvctl)" = atkbd ] || fail "the dry run wrote drvctl"

# A program that is not on PATH (or not executable): the dry run says it would fail, the real run
# refuses it before the bind (drvctl untouched, the program never asked for), both exit 127.
make_tree
: > "$root/not-executable"
for program in glyphdeck-no-such-program "$root/no-such-file" "$root/not-executable"; do
    out=$(run --dry-run "$program"); code=$?
    if [ $code -ne 127 ] || ! echo "$out" | grep -q "would fail" || echo "$out" | grep -q "would run: GLYPHDECK"; then
        fail "dry run of $program: exit $code, '$out'"
    fi
    printf untouched > "$root/sys/bus/serio/devices/serio0/drvctl"
    run "$program" 2>"$root/err"; code=$?
    [ $code -eq 127 ] || fail "run of $program: exit $code, not 127"
    grep -q "refused, the port was not bound" "$root/err" || fail "run of $program: $(cat "$root/err")"
    [ "$(drvctl)" = untouched ] || fail "drvctl written for $program, which cannot start: $(drvctl)"
done

# serio_raw not loaded: the tool loads it (GLYPHDECK_MODPROBE, the whole command) before the bind.
make_tree
rmdir "$root/sys/bus/serio/drivers/serio_raw"
GLYPHDECK_MODPROBE="mkdir $root/sys/bus/serio/drivers/serio_raw" run true 2>/dev/null || fail "with serio_raw to load: exit $?"
[ -d "$root/sys/bus/serio/drivers/serio_raw" ] || fail "serio_raw was not loaded"
GLYPHDECK_MODPROBE=false run --port=serio0 true 2>/dev/null
[ -d "$root/sys/bus/serio/drivers/serio_raw" ] || fail "modprobe ran with the driver there"

# A test machine's own port, named by its description.
make_tree
echo "Userspace serio port" > "$root/sys/bus/serio/devices/serio1/description"
mkdir -p "$root/sys/bus/serio/devices/serio1/misc/serio_raw1"; : > "$root/dev/serio_raw1"; printf atkbd > "$root/sys/bus/serio/devices/serio1/drvctl"
out=$(GLYPHDECK_PORT_DESCRIPTION="Userspace serio port" run sh -c 'echo "$GLYPHDECK_CABLE"' 2>/dev/null)
[ "$out" = "$root/dev/serio_raw1" ] || fail "the described port was not lent: '$out'"
[ "$(cat "$root/sys/bus/serio/devices/serio1/drvctl")" = atkbd ] || fail "the described port not given back"

# Under sudo the program runs as the calling user, with that user's groups only, and the node is the
# user's for the run (root's again afterwards). Only where the test runs as root and "nobody" exists.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
    make_tree
    chmod 755 "$root"
    uid=$(id -u nobody) gid=$(id -g nobody)
    out=$(SUDO_UID=$uid SUDO_GID=$gid run sh -c 'echo "$(id -u) $(id -G) $(stat -c %u "$GLYPHDECK_CABLE")"' 2>/dev/null)
    [ "$out" = "$uid $(id -G nobody) $uid" ] || fail "under sudo the program ran as '$out'"
    [ "$(stat -c %u "$root/dev/serio_raw0")" = 0 ] || fail "the node was not given back to root"
fi

# --version and -V answer as the other host tools do, and are not taken for the program.
for option in --version -V; do
    out=$(run "$option" 2>&1); code=$?
    if [ $code -ne 0 ] || ! [[ $out =~ ^glyphdeck-port\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then fail "$option: exit $code, '$out'"; fi
done

[ $status -eq 0 ] && echo "glyphdeck-port: passed"
exit $status
