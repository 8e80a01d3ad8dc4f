#!/usr/bin/env bash
# Every shell script of the source tree through shellcheck, every level of finding (style included):
# the scripts that start with a shell's #! line, those that name their shell in a "# shellcheck shell="
# line (sourced files, the bash completion), and every *.sh. Sourced files are followed (-x), from the
# directory of the script that sources them.
# Usage: shellcheck_test.sh <shellcheck> <source directory>
set -u
shellcheck=$1
source=$(realpath "$2")
scripts=()
while IFS= read -r -d '' file; do
    if [[ $file == *.sh ]] || head -n 1 "$file" | grep -qE '^#!.*[/ ](ba|da)?sh( |$)' ||
        head -n 3 "$file" | grep -q '^# shellcheck shell='; then
        scripts+=("$file")
    fi
done < <(find "$source" \( -path "$source/.git" -o -path "$source/build*" -o -name corpus \) -prune -o -type f -size -1024k -print0)
[ ${#scripts[@]} -ge 10 ] || { echo "FAIL: only ${#scripts[@]} scripts found under $source: ${scripts[*]}"; exit 1; }
if ! "$shellcheck" -x -P SCRIPTDIR -f gcc "${scripts[@]}"; then
    echo "FAIL: shellcheck has findings in the scripts above"
    exit 1
fi
echo "shellcheck: ${#scripts[@]} scripts passed"
