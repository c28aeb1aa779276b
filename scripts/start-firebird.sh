#!/usr/bin/env bash
# Starts the Firebird server on 127.0.0.1:3050 when it is not running, and makes sure the tool's
# database user exists on it with the trial password. Safe to run again.
set -euo pipefail

# The trial password of the tool's database user; the built-in stored password decodes to it.
db_user="EXP_SYNC_USER"
db_password="${ZELMA_DB_PASSWORD:-Tz8mQ4}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

server_up() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

# The server must run as its own user: the files it creates (security database, lock tables)
# would otherwise belong to root and lock the server out on the next start.
as_firebird() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u firebird -- "$@"
    else
        sudo -u firebird "$@"
    fi
}

if ! server_up; then
    $sudo mkdir -p /run/firebird3.0 /tmp/firebird
    $sudo chown firebird:firebird /run/firebird3.0 /tmp/firebird
    (cd / && as_firebird /usr/sbin/fbguard -daemon -forever)
    for _ in $(seq 50); do
        server_up && break
        sleep 0.2
    done
fi
server_up || { echo "Firebird server did not start" >&2; exit 1; }

# SYSDBA's password, kept by the Debian package; only root may read it.
sysdba_password="$($sudo sh -c '. /etc/firebird/3.0/SYSDBA.password && printf %s "$ISC_PASSWORD"')"
svc() { fbsvcmgr 127.0.0.1:service_mgr -user SYSDBA -password "$sysdba_password" "$@"; }
# Modify when the user exists, add when not. Just after a start the security database can
# refuse both for a moment, so the pair is tried again a few times.
for _ in $(seq 20); do
    svc action_modify_user sec_username "$db_user" sec_password "$db_password" >/dev/null 2>&1 && exit 0
    svc action_add_user sec_username "$db_user" sec_password "$db_password" >/dev/null 2>&1 && exit 0
    sleep 0.5
done
echo "Could not set the password of $db_user on the Firebird server" >&2
exit 1
