# shellcheck shell=bash
# Sourced by the terminal tests of the editor: a working directory with the editor's files, a tmux
# session of its own, and waiting for a text on its screen.
#
# editor_session NAME DATA [FILE...]: $work, a temporary directory removed at exit with the session, with
# the editor's files from the data directory DATA (wording, help, machine configuration, record files)
# and the FILEs besides; $session, the tmux session's name (NAME and the process id).
editor_session() {
    local name=$1 data=$2
    shift 2
    work=$(mktemp -d)
    session="$name-$$"
    trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
    cp "$data"/deckedit.par "$data"/deckedit.hlp "$data"/deckedit.def "$data"/P* "$@" "$work"/
}

screen() { tmux capture-pane -t "$session" -p; }

# Waits up to a minute for a text on the screen (a sanitizer build on a busy machine is slow), then
# $settle seconds more (0.5 unless set): a screen is drawn before the editor has finished its step (a
# transfer, an acknowledgement wait), and a key that arrives meanwhile is discarded with the keystrokes
# those steps clear, as a key pressed too early is on the real machine.
expect() {
    for _ in $(seq 600); do
        if screen | grep -qF -- "$1"; then
            sleep "${settle:-0.5}"
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL: '$1' not on the screen:"; screen
    exit 1
}
