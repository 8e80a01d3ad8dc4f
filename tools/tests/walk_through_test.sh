#!/usr/bin/env bash
# The README's walk through ("Trying the programs") on the shipped files only: a working directory
# made by glyphdeck-workdir, then every command of the README's block as it stands, each of which must
# end with exit code 0; a command whose comment is a quoted text must print that text.
# Usage: walk_through_test.sh <directory of the built programs> <source directory>
set -u
bin=$(realpath "$1")
source=$(realpath "$2")
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$source/tools/glyphdeck-workdir" --language en --data "$source/data" "$top/work" >/dev/null || fail "glyphdeck-workdir"
# The block: the indented lines from "cd work" to the first line that is not indented.
commands=$(awk '/^    cd work/ { on = 1 } on && !/^    / { exit } on { print }' "$source/README.md")
[ "$(wc -l <<<"$commands")" -ge 10 ] || fail "the README's walk through is not where this test looks: $commands"
cd "$top/work" || fail "no working directory"
export PATH="$bin:$PATH" GLYPHDECK_DEVICE="$top/keyboard.state"
unset GLYPHDECK_MODEL GLYPHDECK_VERSION GLYPHDECK_MACHINE GLYPHDECK_INTERFACE GLYPHDECK_PC_LAYOUT GLYPHDECK_TRACE
count=0
while IFS= read -r line; do
    command=$(sed -E 's/^ +//; s/ +# .*$//' <<<"$line")
    comment=$(sed -nE 's/^.* +# (.*)$/\1/p' <<<"$line")
    case $command in "cd work"|export\ *) continue ;; esac
    output=$(bash -c "$command" </dev/null 2>&1)
    status=$?
    [ $status -eq 0 ] || fail "'$command' exits $status: $output"
    if [[ $comment =~ ^\"(.*)\"$ ]]; then
        grep -qF -- "${BASH_REMATCH[1]}" <<<"$output" || fail "'$command' does not print ${BASH_REMATCH[1]}: $output"
    fi
    count=$((count + 1))
done <<<"$commands"
for file in keyboard.png keyboard.svg trace.txt PKONV.STR PKONV.LCD PKONV.CHR; do
    [ -s "$file" ] || fail "the walk through left no $file"
done
echo "walk through: $count commands passed"
