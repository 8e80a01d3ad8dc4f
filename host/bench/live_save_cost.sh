#!/bin/bash
# What the live saves cost, as a user runs the programs: host time and the bytes each run wrote (every
# write call: the state file, the log, the terminal), measured by io_of as the process ends.
#   host/bench/live_save_cost.sh BIN_DIR [RUNS]
# BIN_DIR holds deckload, deckpoke, make_full_keyboard and io_of (build/bin with GLYPHDECK_BENCH=ON).
#   1. DECKLOAD of the full keyboard (bench/README.md) on the AT and on the XT at 4.77 MHz.
#   2. DECKPOKE of a 20,000-line command file: 300,000 log entries, the log dropping its older half twice.
#   3. DECKPOKE fed through a FIFO: 13,000 lines at once (195,000 log entries, near the log's cap of
#      200,000), then one line every 50 ms for 3 s: a program that works slowly with a full log.
set -u
bin=$(realpath "$1")
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$bin/make_full_keyboard" . >/dev/null
commands() {  # LINES FIRST: lines storing one-byte strings, slot after slot
  awk -v n="$1" -v first="$2" 'BEGIN { for (i = first; i < first + n; ++i) { s = int(i * 508 / 20000) % 508;
    printf "27 83 %d %d 1 %d\n", int(s / 127), s % 127 + 1, 1 + i % 100 } }'
}
measure() {  # LABEL COMMAND...: one run on a fresh state file
  rm -f k.state k.state.log
  local label=$1
  shift
  printf '%-44s ' "$label:"
  GLYPHDECK_DEVICE="$work/k.state" "$bin/io_of" "$@" </dev/null >/dev/null 2>cost
  tail -n 1 cost
}
for cfg in "FC 8 8" "FE 4.77 4"; do
  read -ra words <<<"$cfg"
  set -- "${words[@]}"
  printf 'TAKTFREQUENZ = %s\r\n' "$3" > deckedit.def
  for _ in $(seq "$runs"); do
    GLYPHDECK_MODEL=a GLYPHDECK_MACHINE=$1 GLYPHDECK_MHZ=$2 measure "deckload full keyboard, $1 at $2 MHz" \
      "$bin/deckload" us FULL FULL
  done
  echo "  (log $(wc -c < k.state.log) bytes, state $(wc -c < k.state) bytes)"
done
printf 'RECHNERTYP = AT\r\nTAKTFREQUENZ = 8\r\n' > deckedit.def
commands 20000 0 > PLONG.TXT
for _ in $(seq "$runs"); do measure "deckpoke 20,000 lines, AT" "$bin/deckpoke" PLONG.TXT; done
echo "  (log $(wc -c < k.state.log) bytes)"
commands 13000 0 > PFIRST.TXT
for _ in $(seq "$runs"); do
  rm -f CMDS && mkfifo CMDS
  { cat PFIRST.TXT; for i in $(seq 60); do commands 1 "$((13000 + i))"; sleep 0.05; done; } > CMDS &
  measure "deckpoke, full log, a line every 50 ms, AT" "$bin/deckpoke" CMDS
  wait
done
echo "  (log $(wc -c < k.state.log) bytes)"
