#!/usr/bin/env bash
# The host tools as a user meets them: `--version` of deckemu, deckpict, glyphdeck-port and
# glyphdeck-workdir says the suite's version, the one of the build and of their man pages; every model
# letter deckemu accepts for a new keyboard is offered by the bash completion after --model and named
# in man deckemu, and the completion offers no letter deckemu refuses; glyphdeck-workdir says what the
# directory now has.
# Usage: host_tools_test.sh <directory of the built programs> <source directory> <the suite's version>
set -u
bin=$(realpath "$1")
source=$(realpath "$2")
version=$3
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in "$bin/deckemu" "$bin/deckpict" "$bin/glyphdeck-port" "$bin/deckstudio" "$source/tools/glyphdeck-workdir"; do
    name=$(basename "$tool")
    output=$("$tool" --version </dev/null 2>&1) || fail "$name --version exits $?: $output"
    [ "$output" = "$name $version" ] || fail "$name --version says '$output', not '$name $version'"
    grep -q "^\.TH [^ ]* 1 \"[^\"]*\" \"glyphdeck $version\"" "$source/man/$name.1" ||
        fail "man/$name.1 does not name glyphdeck $version: $(head -n 1 "$source/man/$name.1")"
done

# The completion's words after `deckemu new --model `, as bash inserts them (\# for #).
offered=$(bash -c 'source "$1"; COMP_WORDS=(deckemu new --model ""); COMP_CWORD=3; _glyphdeck;
                   printf "%s\n" "${COMPREPLY[@]}"' _ "$source/completion/glyphdeck" | sed 's/^\\//')
export GLYPHDECK_DEVICE="$top/keyboard.state"
accepted=
for code in $(seq 33 126); do
    printf -v letter '%b' "\\$(printf '%03o' "$code")"
    if "$bin/deckemu" new --force --model "$letter" >/dev/null 2>&1; then accepted+="$letter"$'\n'; fi
done
[ "$(sort <<<"$offered")" = "$(sort <<<"${accepted%$'\n'}")" ] ||
    fail "the completion offers $(tr '\n' ' ' <<<"$offered")but deckemu takes $(tr '\n' ' ' <<<"$accepted")"
# man deckemu gives the letters as ranges and single letters in the paragraph of `new`:
# "(board type by the model letter: a..e type 1, ..., 0..6 and # models without a board type; ...".
page=$(MANWIDTH=200 man -l "$source/man/deckemu.1" 2>/dev/null | tr -s ' \n' '  ')
list=$(sed -E 's/.*Makes a new keyboard \(board type by the model letter: //; s/;.*//; s/type [0-9]//g;
              s/models without a board type//; s/ and / /g' <<<"$page")
named=
for range in $(tr -s ', ' '\n' <<<"$list"); do
    case $range in
        ?..?) for code in $(seq "$(printf '%d' "'${range:0:1}")" "$(printf '%d' "'${range:3:1}")"); do
                  printf -v letter '%b' "\\$(printf '%03o' "$code")"
                  named+="$letter"$'\n'
              done ;;
        *) named+="$range"$'\n' ;;
    esac
done
[ "$(sort <<<"${named%$'\n'}")" = "$(sort <<<"${accepted%$'\n'}")" ] ||
    fail "man deckemu names $(tr '\n' ' ' <<<"$named")but deckemu takes $(tr '\n' ' ' <<<"$accepted"): $page"
# glyphdeck-workdir names the language of the files the directory has, not the one asked for, and the
# files it kept.
workdir() { "$source/tools/glyphdeck-workdir" --data "$source/data" "$@" 2>&1; }
workdir --language de "$top/de" >/dev/null || fail "glyphdeck-workdir --language de"
rm "$top"/de/P*
said=$(workdir --language en "$top/de") || fail "glyphdeck-workdir again: $said"
grep -qF "the editor's wording and help in German; " <<<"$said" || fail "kept German files, said: $said"
grep -qF "3 of the directory's own kept: deckedit.par, deckedit.hlp, deckedit.def" <<<"$said" ||
    fail "does not name the files kept: $said"
cp "$source/data/en/deckedit.hlp" "$top/de/DECKEDIT.HLP" && rm "$top/de/deckedit.hlp"
echo "# mine" >>"$top/de/deckedit.par"
said=$(workdir --language de "$top/de") || fail "glyphdeck-workdir a third time: $said"
grep -qE "wording \(deckedit.par\) as the directory had it, its help \(deckedit.hlp\) in English; it had every file already \([0-9]+\), none copied" <<<"$said" ||
    fail "a changed deckedit.par and an English DECKEDIT.HLP, said: $said"

# The PC layout is taken by every tool alike: either case, and a bad word refused by the setting's name.
said=$(GLYPHDECK_PC_LAYOUT=xx "$bin/deckstudio" "$top" </dev/null 2>&1); code=$?
if [ "$code" != 2 ] || ! grep -qF "GLYPHDECK_PC_LAYOUT: 'xx' is not a layout" <<<"$said"; then
    fail "deckstudio with GLYPHDECK_PC_LAYOUT=xx: exit $code, said: $said"
fi
for word in gr GR; do
    GLYPHDECK_PC_LAYOUT=$word "$bin/deckemu" show --key=26 >"$top/show-$word" 2>&1 || fail "deckemu show with $word"
done
cmp -s "$top/show-gr" "$top/show-GR" || fail "deckemu takes GR other than gr"

echo "host tools: $(wc -l <<<"${accepted%$'\n'}") models, 5 versions passed"
