#!/bin/bash
# Runs DECKLOAD and DECKMIME on the full keyboard with two builds' programs, as a user runs them, and
# says whether their output, link trace, keyboard state and keyboard log (with its time stamps) are the
# same byte for byte, with each run's wall time. For changes that must not change what programs do.
#   bench/compare_builds.sh OLD_BIN_DIR NEW_BIN_DIR
# Both bin directories need deckload and deckmime; NEW_BIN_DIR also make_full_keyboard.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BIN_DIR NEW_BIN_DIR" >&2
  exit 2
fi
old=$(realpath "$1") new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

run() {  # bin dir machine mhz taktfrequenz program files model
  local bin=$1 dir=$2
  mkdir -p "$dir" && cd "$dir" || exit 1
  "$new/make_full_keyboard" .
  printf 'TAKTFREQUENZ = %s\r\n' "$5" > deckedit.def
  local start end
  start=$(date +%s%N)
  GLYPHDECK_MODEL=$8 GLYPHDECK_DEVICE="$dir/k.state" GLYPHDECK_TRACE="$dir/trace" GLYPHDECK_MACHINE=$3 \
    GLYPHDECK_MHZ=$4 "$bin/$6" us "$7" "$7" < /dev/null > out 2>&1
  echo "exit $?" >> out
  end=$(date +%s%N)
  echo "  $bin: $(( (end - start) / 1000000 )) ms"
}

# machine byte, MHz, TAKTFREQUENZ, program, files, keyboard model
for cfg in "FE 4.77 4 deckload FULL a" "FE 8 8 deckload FULL a" "FE 10 10 deckload FULL a" \
           "FE 20 20 deckload FULL a" "FE 24 24 deckload FULL a" "FE 28 28 deckload FULL a" \
           "FE 4.77 4 deckmime MIME k" "FE 8 8 deckmime MIME k" "FE 10 10 deckmime MIME k" \
           "FE 20 20 deckmime MIME k" "FE 24 24 deckmime MIME k" "FE 28 28 deckmime MIME k" \
           "FA 8 8 deckload FULL a" "FA 8 8 deckmime MIME k" "FC 8 8 deckload FULL a" "FC 8 8 deckmime MIME k"; do
  read -ra words <<<"$cfg"
  set -- "${words[@]}"
  echo "$4 on machine $1 at $2 MHz:"
  rm -rf "$work/old" "$work/new"
  run "$old" "$work/old" "$@"
  run "$new" "$work/new" "$@"
  for f in out trace k.state k.state.log; do
    if cmp -s "$work/old/$f" "$work/new/$f"; then echo "  $f: same"; else echo "  $f: DIFFERS"; status=1; fi
  done
done
exit $status
