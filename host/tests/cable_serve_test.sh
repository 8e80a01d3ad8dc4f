#!/usr/bin/env bash
# deckemu serve and GLYPHDECK_CABLE as processes: a bridged DECKPOKE and DECKLOAD leave the trace and the
# keyboard memory of a direct run; the server holds its keyboard's lock; the XT interface with a real cable
# is refused. Usage: cable_serve_test.sh <bin folder> <data folder>
set -u
bin=$1 data=$2
dir=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
cd "$dir" || exit 1
cp "$data/deckedit.def" .
printf '0 1 Hallo\n0 2 Welt\n' > PSET.STR
body() { grep -v '^#' "$1"; }

# Direct runs on their own keyboard.
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null
GLYPHDECK_DEVICE=$dir/direct.state GLYPHDECK_TRACE=$dir/direct.trace "$bin/deckload" us SET </dev/null >/dev/null

# The same through the server's socket.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckemu" serve "$dir/sock" 2>"$dir/serve.err" &
server=$!
for _ in $(seq 500); do [ -S "$dir/sock" ] && break; sleep 0.01; done
[ -S "$dir/sock" ] || fail "the server did not listen"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckpoke" 27 67 70 124 </dev/null >/dev/null 2>"$dir/err" || fail "bridged deckpoke: $(cat "$dir/err")"
GLYPHDECK_CABLE=$dir/sock GLYPHDECK_TRACE=$dir/served.trace "$bin/deckload" us SET </dev/null >/dev/null 2>>"$dir/err" || fail "bridged deckload: $(cat "$dir/err")"
grep -q "socket: set 1" "$dir/err" || fail "no note of the scan code set"

# The server holds the keyboard: a program on its state file directly is refused.
GLYPHDECK_DEVICE=$dir/served.state "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/busy"
[ $? -eq 2 ] && grep -q "in use by deckemu serve" "$dir/busy" || fail "not refused while served: $(cat "$dir/busy")"

# The XT interface cannot be bridged.
GLYPHDECK_MACHINE=FE GLYPHDECK_CABLE=$dir/sock "$bin/deckpoke" 27 </dev/null >/dev/null 2>"$dir/xt"
[ $? -eq 2 ] && grep -q "only through the AT interface" "$dir/xt" || fail "XT not refused: $(cat "$dir/xt")"

kill -TERM "$server"; wait "$server"; server=
cmp -s "$dir/direct.trace" "$dir/served.trace" || fail "traces differ"
[ "$(body "$dir/direct.state")" = "$(body "$dir/served.state")" ] || fail "memories differ"
[ -e "$dir/sock" ] && fail "the socket is left behind"

[ $status -eq 0 ] && echo "cable through deckemu serve: passed"
exit $status
