#!/usr/bin/env bash
# Builds the tool, makes the sample world (once; later runs reuse it), starts the replication
# server peer on a free loopback port and opens the tool on that world. Without a display it
# prints the command line's report instead. The peer is stopped when the tool ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh debug

# A machine without regional settings (C or POSIX) would show the C locale's dates ("12 Dec
# 2026"), which the grid's Fecha column cuts; the tool and the sample world then run with a
# branch's settings, es_MX. Settings the user chose are left as they are.
if [ -z "${LC_ALL:-}" ] && [[ "${LANG:-C}" =~ ^(C|POSIX|C\.[Uu][Tt][Ff]-?8)$ ]]; then
    export LANG=es_MX.UTF-8
    echo "No regional settings on this machine: running in es_MX."
fi

build="$PWD/build/debug"
bin="$build/bin"
world="$PWD/sample"

# Also writes the replication client's ini file beside the programs.
"$build/tools/make-sample-world" --program-folder "$bin" "$world"

peer_out="$(mktemp)"
peer_log="$world/peer.log"
"$build/server/replication-server" --port 0 "$world/peer.conf" >"$peer_out" 2>"$peer_log" &
peer=$!
stop_peer() {
    kill "$peer" 2>/dev/null || true
    wait "$peer" 2>/dev/null || true
    rm -f "$peer_out"
}
trap stop_peer EXIT

# The peer prints "listening on ADDRESS:PORT" once it accepts connections.
port=""
for _ in $(seq 150); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$peer_out")"
    [ -n "$port" ] && break
    if ! kill -0 "$peer" 2>/dev/null; then
        echo "The replication server did not start:" >&2
        cat "$peer_log" >&2
        exit 1
    fi
    sleep 0.2
done
[ -n "$port" ] || { echo "The replication server did not start listening" >&2; exit 1; }
echo "Replication server listening on 127.0.0.1:$port (log: $peer_log)"
# The branch's settings name the server's host and port; the port changes with every run.
"$build/tools/make-sample-world" --port "$port" "$world" >/dev/null

# shellcheck source=/dev/null
. "$world/environment"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running the command-line report (zelma-cli search) instead of the window."
    "$bin/zelma-cli" search
else
    "$bin/zelma"
fi
