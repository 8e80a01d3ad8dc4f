#!/usr/bin/env bash
# The README's walk through, section by section in the order it is written, on the shipped files only:
# a working directory made by glyphdeck-workdir, then every command of the README's blocks under
# "Trying the programs", "Your own logo and font." and "Scripts and backups.", taken from README.md as it
# stands, one after the other in one directory against one keyboard, as a user types them. Each must end
# with exit code 0; a command whose comment is a quoted text must print that text. The image and the
# font that the user brings to "Your own logo and font" (logo.png, myfont.bdf) are made here.
# Usage: walk_through_test.sh <directory of the built programs> <source directory>
set -u
bin=$(realpath "$1")
source=$(realpath "$2")
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The README's indented blocks, each after a line "@@ <heading>": the last "## " heading or bold lead
# ("**Your own logo and font.**") before it. A block starts after an empty line.
blocks() {
    awk '/^## / { heading = substr($0, 4) }
         /^\*\*[^*]+\*\*/ { heading = $0; sub(/^\*\*/, "", heading); sub(/\*\*.*$/, "", heading) }
         /^    / { if (!inblock && blank) print "@@ " heading; inblock = 1; print; blank = 0; next }
         { inblock = 0; blank = ($0 == "") }' "$source/README.md"
}
sections=("Trying the programs" "Your own logo and font." "Scripts and backups.")
found=$(blocks | sed -n 's/^@@ //p')
for section in "${sections[@]}"; do
    grep -qxF -- "$section" <<<"$found" || fail "the README has no block under '$section' (blocks under: $found)"
done
# The sections in the order the README has them, which is the order they run in.
order=$(grep -xF -f <(printf '%s\n' "${sections[@]}") <<<"$found" | uniq)
[ "$order" = "$(printf '%s\n' "${sections[@]}")" ] || fail "the README's sections are not in the order of this test: $order"

"$source/tools/glyphdeck-workdir" --language en --data "$source/data" "$top/work" >/dev/null || fail "glyphdeck-workdir"
cd "$top/work" || fail "no working directory"
export PATH="$bin:$PATH" GLYPHDECK_DEVICE="$top/keyboard.state"
unset GLYPHDECK_MODEL GLYPHDECK_VERSION GLYPHDECK_MACHINE GLYPHDECK_INTERFACE GLYPHDECK_PC_LAYOUT GLYPHDECK_TRACE

# What the user brings: a picture and a BDF font of 6 x 12 cells with a glyph for every printable ASCII
# character.
make_own_files() {
    cp keyboard.png logo.png || fail "no keyboard.png to take as the logo"
    {
        printf 'STARTFONT 2.1\nFONT -walk-test-medium-r-normal--12-120-75-75-c-60-iso10646-1\nSIZE 12 75 75\n'
        printf 'FONTBOUNDINGBOX 6 12 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 10\nFONT_DESCENT 2\nENDPROPERTIES\n'
        printf 'CHARS 94\n'
        local code row
        for ((code = 33; code < 127; code++)); do
            printf 'STARTCHAR c%d\nENCODING %d\nSWIDTH 500 0\nDWIDTH 6 0\nBBX 6 12 0 -2\nBITMAP\n' "$code" "$code"
            for ((row = 0; row < 12; row++)); do
                if ((row == 0 || row == 11)); then printf '00\n'; else printf '%02X\n' $(((((code * 7 + row * 13) % 31) + 1) << 3)); fi
            done
            printf 'ENDCHAR\n'
        done
        printf 'ENDFONT\n'
    } >myfont.bdf
}

count=0
run_section() {
    local section=$1 line command comment output status
    while IFS= read -r line; do
        command=$(sed -E 's/^ +//; s/ +# .*$//; s/^#.*$//' <<<"$line")
        comment=$(sed -nE 's/^.* +# (.*)$/\1/p' <<<"$line")
        case $command in "" | "cd work" | export\ *) continue ;; esac
        output=$(bash -c "$command" </dev/null 2>&1)
        status=$?
        [ $status -eq 0 ] || fail "$section: '$command' exits $status: $output"
        if [[ $comment =~ ^\"(.*)\"$ ]]; then
            grep -qF -- "${BASH_REMATCH[1]}" <<<"$output" || fail "$section: '$command' does not print ${BASH_REMATCH[1]}: $output"
        fi
        count=$((count + 1))
    done < <(blocks | awk -v want="$section" '/^@@ / { on = (substr($0, 4) == want); next } on')
}

run_section "Trying the programs"
for file in keyboard.png keyboard.svg trace.txt PKONV.STR PKONV.LCD PKONV.CHR; do
    [ -s "$file" ] || fail "Trying the programs left no $file"
done
make_own_files
run_section "Your own logo and font."
for file in PMEINE.LCD PMYFONT.CHR meine.png; do
    [ -s "$file" ] || fail "Your own logo and font left no $file"
done
run_section "Scripts and backups."
for file in keyboard.json before.backup "$GLYPHDECK_DEVICE.before-restore"; do
    [ -s "$file" ] || fail "Scripts and backups left no $file"
done
echo "walk through: $count commands passed"
