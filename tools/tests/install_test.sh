#!/usr/bin/env bash
# The suite as a user installs it: `cmake --install` into a temporary prefix, then, from there, deckemu's
# help, the editor's hint when its directory has no files, glyphdeck-workdir in either language, the
# installed editor's usage in a real terminal, the bash completion, and the Debian package from CPack.
# Usage: install_test.sh <build directory>
set -u
build=$(realpath "$1")
top=$(mktemp -d)
prefix=$(realpath "$top")/prefix
session="glyphdeck-install-test-$$"
# Every tmux command goes to the test's own server, never the user's.
tmux() { command tmux -L "$session" -f /dev/null "$@"; }
trap 'tmux kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$session"; rm -rf "$top"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$top/install.log" 2>&1 || { cat "$top/install.log"; fail "cmake --install"; }
for file in bin/deckedit bin/deckload bin/deckmime bin/deckfont bin/deckpoke bin/deckflip12 bin/deckask bin/deckemu \
    bin/glyphdeck-workdir share/glyphdeck/deckedit.par share/glyphdeck/deckedit.def share/glyphdeck/Pglyset5.chr \
    share/glyphdeck/en/deckedit.hlp share/glyphdeck/samples/PSAMPLEA.STR share/glyphdeck/samples/PSAMPLEB.CHR \
    share/man/man1/deckedit.1 share/man/man1/deckemu.1 share/bash-completion/completions/deckemu \
    bin/deckstudio share/glyphdeck/studio/index.html share/glyphdeck/studio/studio.js share/glyphdeck/studio/studio.css; do
    [ -e "$prefix/$file" ] || fail "$file is not installed"
done
[ -e "$prefix/share/glyphdeck/README.md" ] && fail "the data folder's README is installed"

help=$("$prefix/bin/deckemu" --help) || fail "deckemu --help exits $?"
grep -q "Usage: deckemu" <<<"$help" || fail "deckemu --help: $help"
MANPATH="$prefix/share/man" man -w deckedit | grep -qF "$prefix/share/man/man1/deckedit.1" || fail "man does not find deckedit(1)"

# The working directory in the user's language, from the installed files; a directory's own files stay.
workdir=$prefix/bin/glyphdeck-workdir
env -u GLYPHDECK_LANGUAGE LC_ALL= LC_MESSAGES= LANG=de_DE.UTF-8 "$workdir" "$top/de" >/dev/null || fail "workdir de"
env -u GLYPHDECK_LANGUAGE LC_ALL=C LANG=de_DE.UTF-8 "$workdir" "$top/en" >/dev/null || fail "workdir en"
GLYPHDECK_LANGUAGE=en LANG=de_DE.UTF-8 "$workdir" "$top/en2" >/dev/null || fail "workdir GLYPHDECK_LANGUAGE=en"
cmp -s "$top/de/deckedit.par" "$prefix/share/glyphdeck/deckedit.par" || fail "LANG=de_DE did not give German"
cmp -s "$top/en/deckedit.hlp" "$prefix/share/glyphdeck/en/deckedit.hlp" || fail "LC_ALL=C did not give English"
cmp -s "$top/en2/deckedit.par" "$prefix/share/glyphdeck/en/deckedit.par" || fail "GLYPHDECK_LANGUAGE=en did not give English"
if ! { [ -f "$top/en/PSAMPLEA.LCD" ] && [ -f "$top/en/deckedit.def" ] && [ ! -e "$top/en/README.md" ]; }; then fail "workdir copied the wrong files"; fi
mv "$top/en/deckedit.par" "$top/en/DECKEDIT.PAR"
"$workdir" --language de "$top/en" >/dev/null || fail "workdir again"
[ ! -e "$top/en/deckedit.par" ] || fail "workdir copied deckedit.par beside the directory's own DECKEDIT.PAR"
mv "$top/en/DECKEDIT.PAR" "$top/en/deckedit.par"
"$workdir" --language fr "$top/x" 2>/dev/null; [ $? -eq 2 ] || fail "workdir --language fr is not a usage error"

# The installed editor in a terminal: in an empty directory it names where the installed files are;
# in a working directory, a bad argument gives its usage line.
# Each run has a session of its own on the test's server; the one before is closed only once the new one
# stands, so the server never runs out of sessions (a server that has just lost its last one is exiting,
# and a new-session sent to it then fails with "server exited unexpectedly").
runs=0
current=
run_in_terminal() {  # dir, arguments...: runs the installed editor in tmux, waits for its exit code
    local dir=$1 previous=$current
    shift
    rm -f "$top/rc"
    runs=$((runs + 1))
    current="$session-$runs"
    tmux new-session -d -s "$current" -x 80 -y 25 -c "$dir" \
        "GLYPHDECK_DEVICE='$top/keyboard.state' '$prefix/bin/deckedit' $* 2>'$top/err'; echo \$? >'$top/rc'; sleep 30"
    [ -z "$previous" ] || tmux kill-session -t "$previous" 2>/dev/null
    local until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do [ -s "$top/rc" ] && return 0; sleep 0.1; done
    fail "the editor did not end: $(tmux capture-pane -t "$current" -p)"
}
mkdir "$top/empty"
run_in_terminal "$top/empty"
[ "$(cat "$top/rc")" = 1 ] || fail "the editor without deckedit.par exits $(cat "$top/rc")"
grep -qF "the installed files are in $prefix/share/glyphdeck" "$top/err" || fail "no hint: $(cat "$top/err")"
[ "$(wc -l <"$top/err")" = 1 ] || fail "the hint is not one line: $(cat "$top/err")"
run_in_terminal "$top/en" frobnicate
[ "$(cat "$top/rc")" = 1 ] || fail "the editor's usage exits $(cat "$top/rc")"
tmux capture-pane -t "$current" -p | grep -qF "'DECKEDIT (<" || fail "no usage line: $(tmux capture-pane -t "$current" -p)"

# The installed completion, as bash-completion loads it.
complete_line() {
    bash -c 'source "$1"; read -ra COMP_WORDS <<<"$2"; [ "${2: -1}" = " " ] && COMP_WORDS+=("");
             COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _glyphdeck; echo "${COMPREPLY[*]}"' _ \
        "$prefix/share/bash-completion/completions/deckemu" "$1"
}
[ "$(complete_line "deckemu ren")" = render ] || fail "completion of 'deckemu ren': $(complete_line "deckemu ren")"
[ "$(complete_line "deckload s")" = "sp sf sg" ] || fail "completion of 'deckload s': $(complete_line "deckload s")"
[ "$(cd "$top/en" && complete_line "deckmime us SAMPLE")" = "SAMPLEA SAMPLEB" ] || fail "completion of sample names"
[ "$(complete_line "deckstudio --p")" = "--port" ] || fail "completion of 'deckstudio --p': $(complete_line "deckstudio --p")"

# The Debian package: the same files under /usr.
(cd "$top" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$top/package" >"$top/cpack.log" 2>&1) ||
    { cat "$top/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$top/package" -maxdepth 1 -name "glyphdeck_*.deb" -print -quit)
[ -n "$deb" ] || fail "no package made: $(ls "$top/package")"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/deckedit ./usr/bin/deckemu ./usr/share/glyphdeck/deckedit.par ./usr/share/man/man1/deckload.1 \
    ./usr/share/bash-completion/completions/deckedit; do
    grep -qF " $file" <<<"$contents" || fail "the package lacks $file"
done
dpkg-deb -f "$deb" Depends | grep -q libpng || fail "the package does not depend on libpng: $(dpkg-deb -f "$deb" Depends)"
echo "install: passed"
