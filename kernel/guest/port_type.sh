# shellcheck shell=dash
# The bridge's reading of the port type from sysfs, on two ports behind /dev/userio: one of a translating
# 8042 (type 06: set 1 comes through) and one of an 8042 that does not translate (type 01: the keyboard's
# set 2 comes through, and the bridge must translate it itself). The program says which it found.
# shellcheck source=lib.sh
. /lib.sh
userio_ready
if ! { cp /data/* /tmp/ && cd /tmp; }; then fail "/tmp"; fi
port_count() { set -- /sys/bus/serio/devices/*; echo $#; }
for kind in translated untranslated; do
    serio_rig acker "/tmp/$kind.socket" >"/tmp/$kind.acker" 2>&1 &
    wait_for "the acker's socket" test -S "/tmp/$kind.socket"
    before=$(port_count)
    if [ "$kind" = translated ]; then
        serio_rig relay "/tmp/$kind.socket" >"/tmp/$kind.relay" 2>&1 &
    else
        serio_rig relay "/tmp/$kind.socket" --untranslated >"/tmp/$kind.relay" 2>&1 &
    fi
    ports_grew() { [ "$(port_count)" -gt "$before" ]; }
    wait_for "the $kind port" ports_grew
done
for entry in /sys/bus/serio/devices/*; do
    port=${entry##*/}
    [ -z "$(cat "/sys/bus/serio/devices/$port/description")" ] || continue
    type=$(cat "/sys/bus/serio/devices/$port/id/type")
    bind "$port" serio_raw
    node=$(raw_node "$port")
    GLYPHDECK_CABLE=$node GLYPHDECK_DEVICE=/tmp/keyboard.state deckpoke 27 67 70 124 >"/tmp/$port.out" 2>&1
    cat "/tmp/$port.out"
    grep -q "^deckpoke: GLYPHDECK_CABLE: $node: .*(serio type $type)" "/tmp/$port.out" ||
        fail "the bridge did not report the type $type of $port ($node)"
done
echo "PASS: the bridge found the type of each port"
