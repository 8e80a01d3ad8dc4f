# shellcheck shell=dash
# A keyboard of the test's own behind /dev/userio (a port of type 06, as a translating 8042's keyboard
# port), the relay between it and a socket, and on the socket the simplest keyboard: one that answers FA
# to every byte. The Glyph-Deck's command bytes go through serio_raw to the socket and back.
# shellcheck source=lib.sh
. /lib.sh
userio_ready
serio_rig acker /tmp/keyboard.socket >/tmp/acker.log 2>&1 &
wait_for "the acker's socket" test -S /tmp/keyboard.socket
serio_rig relay /tmp/keyboard.socket >/tmp/relay.log 2>&1 &
wait_for "the userio port" userio_port
port=$(userio_port)
[ "$(cat "/sys/bus/serio/devices/$port/id/type")" = 06 ] || fail "$port is of type $(cat "/sys/bus/serio/devices/$port/id/type")"
[ "$(driver_of "$port")" = none ] || fail "atkbd took $port"
bind "$port" serio_raw
node=$(raw_node "$port")
bytes="1B 43 01 1B 43 46 7D 1B 43 02"
steps=""
for byte in $bytes; do steps="$steps $byte:1"; done
# shellcheck disable=SC2086  # one word a step
serio_rig exchange "$node" $steps >/tmp/exchange || { cat /tmp/exchange /tmp/relay.log /tmp/acker.log; fail "exchange"; }
cat /tmp/exchange
answered=$(sed -n 's/ -> FA$//p' /tmp/exchange | tr '\n' ' ')
[ "$answered" = "$bytes " ] || fail "answered FA: '$answered', not each of '$bytes'"
carried=$(sed -n 's/^acker: got //p' /tmp/acker.log | tr '\n' ' ')
[ "$carried" = "$bytes " ] || fail "the keyboard got '$carried', not '$bytes'"
echo "PASS: $port ($node) carried $bytes to the keyboard on the socket"
