# Shell functions the scripts share: `. scripts/common.sh` (they use the caller's `pids` array).

# The port of a replication server peer started with --port 0, read from the file its standard
# output goes to ("listening on 127.0.0.1:PORT"); empty when it did not say so within 30 s.
peer_port() {
    local port=""
    for _ in $(seq 150); do
        port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$1")"
        [ -n "$port" ] && break
        sleep 0.2
    done
    echo "$port"
}

# Starts Xvfb on the first free display number from 90, adds it to `pids`, exports DISPLAY and
# waits until the display answers.
start_xvfb() {
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$display"
    for _ in $(seq 50); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && break
        sleep 0.2
    done
}

# Waits up to SECONDS (default 60) for a visible window whose title matches TITLE, prints its id
# (empty: none came). One `xdotool search --sync` is not enough: it gives up at once, with
# nothing, when a window goes away while it reads it, as Wine's short-lived windows do at a
# program's start.
wait_window() {
    local deadline=$((SECONDS + ${2:-60})) found=""
    while ((SECONDS < deadline)); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.5
    done
}

# reg.exe under Wine, without a display: its output on success; a few tries, since it has been
# seen to fail once, silently, right after a fresh prefix was made; its own words when it
# still fails.
wine_reg() {
    local output=""
    for _ in 1 2 3; do
        if output=$(DISPLAY='' wine reg "$@" 2>&1); then
            printf '%s\n' "$output"
            return 0
        fi
        sleep 2
    done
    printf '%s\n' "$output" >&2
    echo "$(basename "$0"): wine reg $* failed" >&2
    return 1
}

# A command that ends a `set -e` script says which it was, not only that the script stopped.
trap 'echo "$(basename "$0"): line $LINENO failed ($?): $BASH_COMMAND" >&2' ERR
