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
