# shellcheck shell=bash
# Sourced by the terminal tests of the editor: a working directory with the editor's files, a tmux
# server and session of their own, waiting for a text on the screen, and keys typed only when the editor
# waits for them.
#
# editor_session NAME DATA [FILE...]: $work, a temporary directory removed at exit with the tmux server,
# with the editor's files from the data directory DATA (wording, help, machine configuration, record
# files) and the FILEs besides; $session, the tmux session's name (NAME and the process id), which is
# also the name of the tmux server every `tmux` command of the test talks to (never the user's own).
editor_session() {
    local name=$1 data=$2
    shift 2
    work=$(mktemp -d)
    session="$name-$$"
    trap 'command tmux -L "$session" kill-server 2>/dev/null; rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$session"; rm -rf "$work"' EXIT
    cp "$data"/deckedit.par "$data"/deckedit.hlp "$data"/deckedit.def "$data"/P* "$@" "$work"/
    # The server stays up between sessions: a test that ends its session and starts the next one at once
    # would otherwise meet a server still on its way out.
    tmux start-server \; set -g exit-empty off
}

# Every tmux command of a test goes to the test's own server.
tmux() { command tmux -L "$session" -f /dev/null "$@"; }

screen() { tmux capture-pane -t "$session" -p; }

# The editor running in the session's pane (a child of the pane's shell), if one runs.
editor_pid() {
    local shell
    shell=$(tmux display -p -t "$session" '#{pane_pid}' 2>/dev/null) || return 1
    pgrep -P "$shell" -x deckedit | head -n 1
}

# The editor's main thread: its system call ("nr arg1 arg2 arg3 ...") and its count of voluntary
# context switches, which grows each time the thread goes to sleep.
main_thread_call() { cat "/proc/$1/syscall" 2>/dev/null; }
main_thread_sleeps() { sed -n 's/^voluntary_ctxt_switches:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null; }

# Whether the editor waits for the user: its main thread sleeps in poll(2) on the terminal, either for
# good (a wait for a key: the timeout -1) or in the 10 ms steps of a program that only polls the key
# status, seen twice in a row. Either way nothing but a key can move it on, and the next key is taken,
# not discarded with the keys a step clears. Where the system call cannot be read (another user's
# process under a ptrace restriction), the kernel's wait channel says that it sleeps in poll.
waiting_for_user() {
    local pid=$1 nr timeout sleeps
    read -r nr _ _ timeout _ <<<"$(main_thread_call "$pid")"
    if [ -z "$nr" ]; then
        [ "$(cat "/proc/$pid/wchan" 2>/dev/null)" = do_sys_poll ]
        return
    fi
    [ "$nr" = 7 ] || return 1
    case $timeout in
        0xffffffff | 0xffffffffffffffff) return 0 ;;
        0xa)
            sleeps=$(main_thread_sleeps "$pid")
            sleep 0.02
            read -r nr _ _ timeout _ <<<"$(main_thread_call "$pid")"
            [ "$nr" = 7 ] && [ "$timeout" = 0xa ] && [ "$(main_thread_sleeps "$pid")" != "$sleeps" ]
            return
            ;;
    esac
    return 1
}

# Waits until the editor waits for the user, or runs no more. $1: the count of sleeps to pass first
# (the editor must have woken for the key just sent and gone to sleep again). Gives up after two
# minutes (a sanitizer build on a machine with every core busy is slow).
settle() {
    local after=${1:-} pid sleeps until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do
        pid=$(editor_pid) || return 0
        [ -n "$pid" ] || return 0
        sleeps=$(main_thread_sleeps "$pid")
        if [ -z "$after" ] || [ "${sleeps:-0}" -gt "$after" ]; then
            waiting_for_user "$pid" && return 0
        fi
        sleep 0.01
    done
    echo "FAIL: the editor never waited for the user:"; screen
    exit 1
}

# Types keys (tmux send-keys words) once the editor waits for them, and waits until it has taken them
# and waits again. `key -l TEXT` types TEXT literally, one character at a time, as a person does.
key() {
    local pid sleeps
    if [ "$1" = -l ]; then
        local text=$2 i
        for ((i = 0; i < ${#text}; i++)); do key_words -l "${text:i:1}"; done
        return
    fi
    local word
    for word in "$@"; do key_words "$word"; done
}
key_words() {
    local pid sleeps
    settle
    pid=$(editor_pid)
    sleeps=$(main_thread_sleeps "$pid")
    tmux send-keys -t "$session" "$@"
    [ -n "$pid" ] && settle "${sleeps:-0}"
    return 0
}

# Waits up to two minutes for a text on the screen, then until the editor waits for the user: a screen
# is drawn before the editor has finished its step (a transfer, an acknowledgement wait), and a key that
# arrived meanwhile would be discarded with the keystrokes those steps clear, as a key pressed too early
# is on the real machine.
expect() {
    local until=$((SECONDS + 120))
    while [ "$SECONDS" -lt "$until" ]; do
        if screen | grep -qF -- "$1"; then
            settle
            return 0
        fi
        sleep 0.1
    done
    echo "FAIL: '$1' not on the screen:"; screen
    exit 1
}
