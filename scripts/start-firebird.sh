#!/usr/bin/env bash
# Starts the Firebird server on 127.0.0.1:3050 when it is not running.
set -euo pipefail
if ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo mkdir -p /run/firebird3.0
    $sudo chown firebird:firebird /run/firebird3.0 2>/dev/null || true
    $sudo -u firebird /usr/sbin/fbguard -daemon -forever 2>/dev/null ||
        $sudo /usr/sbin/fbguard -daemon -forever
    for _ in $(seq 50); do
        (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && break
        sleep 0.2
    done
fi
(exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null || { echo "Firebird server did not start" >&2; exit 1; }
