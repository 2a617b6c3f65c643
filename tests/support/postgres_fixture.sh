#!/bin/bash
# A PostgreSQL server of its own for the service's tests, from Debian's postgresql package:
#   postgres_fixture.sh start DIR   initdb DIR/data, serve on a unix socket in DIR only (no TCP
#                                   port, so build trees never collide), print the admin URL
#   postgres_fixture.sh stop DIR    stop it and remove its data
# The server refuses to run as root: as root the script runs it as an unprivileged user of its
# own (made with useradd when missing); otherwise as the calling user. Trust authentication on a
# socket in a folder that only this server uses; fsync off, as nothing here must outlive the run.
set -euo pipefail

action=${1:?start or stop}
dir=${2:?folder}
bin=${TRACKER_POSTGRES_BIN:-/usr/lib/postgresql/15/bin}
user=tracker-pgtest

if [ ! -x "$bin/initdb" ]; then
    echo "postgres_fixture: no PostgreSQL server in $bin (Debian's postgresql package)" >&2
    exit 1
fi

as_server() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u "$user" -- "$@"
    else
        "$@"
    fi
}

stop_server() {
    if [ -f "$dir/data/postmaster.pid" ]; then
        as_server "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1 || true
    fi
}

case "$action" in
start)
    if [ "$(id -u)" = 0 ] && ! id "$user" >/dev/null 2>&1; then
        # Another build tree's fixture may be making it at the same moment.
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$user" || id "$user" >/dev/null
    fi
    # What an earlier run left behind (killed before its stop) goes first.
    stop_server
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then
        chown "$user" "$dir"
    fi
    # The C locale: text compares byte by byte, as SQLite compares the stored timestamps.
    as_server "$bin/initdb" -D "$dir/data" --username=tracker --auth=trust --encoding=UTF8 \
        --locale=C >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        exit 1
    }
    as_server "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 20 \
        -o "-c listen_addresses='' -k $dir -c max_connections=300 -c fsync=off \
            -c synchronous_commit=off -c full_page_writes=off" start >/dev/null || {
        cat "$dir/server.log" >&2
        exit 1
    }
    echo "postgresql:///postgres?host=$dir&user=tracker"
    ;;
stop)
    stop_server
    rm -rf "$dir/data"
    ;;
*)
    echo "postgres_fixture: start or stop" >&2
    exit 2
    ;;
esac
