#!/usr/bin/env bash
# Stops the Firebird server that start-firebird.sh started (its guard first, so that the guard
# does not start it again) and waits until 127.0.0.1:3050 no longer answers. Used by the tests
# that take the database server away in the middle of a command; start-firebird.sh brings it
# back. Safe when the server is not running.
set -euo pipefail

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

server_up() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

# The listening server process, and its guard when it has one.
server_pid="$($sudo ss -ltnpH 'sport = :3050' 2>/dev/null | sed -n 's/.*pid=\([0-9]*\).*/\1/p' | head -1)"
if [ -n "$server_pid" ]; then
    # Field 4 of /proc/PID/stat is the parent; the name in parentheses holds no blank here.
    guard_pid="$(awk '{print $4}' "/proc/$server_pid/stat" 2>/dev/null || true)"
    if [ -n "$guard_pid" ] && [ "$(cat "/proc/$guard_pid/comm" 2>/dev/null)" = "fbguard" ]; then
        $sudo kill -TERM "$guard_pid"
    fi
    $sudo kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
fi
for _ in $(seq 50); do
    server_up || exit 0
    sleep 0.1
done
echo "Firebird server did not stop" >&2
exit 1
