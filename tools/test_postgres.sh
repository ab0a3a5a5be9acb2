#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the score server's tests, in a folder of its own,
# listening on a Unix socket only, run by an unprivileged user (nobody when started as
# root; a postgres refuses to run as root).
#   tools/test_postgres.sh start DIR   prints the address to give the tests
#                                      (SNOWHOLD_TEST_POSTGRES)
#   tools/test_postgres.sh stop DIR    stops it and removes DIR
set -euo pipefail

mode=${1:-}
dir=${2:-}
if [ -z "$mode" ] || [ -z "$dir" ]; then
   echo "usage: tools/test_postgres.sh start|stop DIR" >&2
   exit 2
fi
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
   echo "test_postgres: PostgreSQL is not installed (apt-get install postgresql)" >&2
   exit 1
fi

as_owner() {
   if [ "$(id -u)" -eq 0 ]; then
      runuser -u nobody -- "$@"
   else
      "$@"
   fi
}
owner=$([ "$(id -u)" -eq 0 ] && echo nobody || id -un)

case "$mode" in
start)
   mkdir -p "$dir"
   [ "$(id -u)" -eq 0 ] && chown nobody: "$dir"
   chmod 755 "$dir"
   as_owner "$bin/initdb" -D "$dir/data" -A trust -U "$owner" -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 ||
      { cat "$dir/initdb.log" >&2; exit 1; }
   as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir -c listen_addresses='' -c max_connections=200 -c fsync=off" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
   echo "postgresql:///postgres?host=$dir&user=$owner"
   ;;
stop)
   if [ -d "$dir/data" ]; then
      as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
   fi
   rm -rf "$dir"
   ;;
*)
   echo "usage: tools/test_postgres.sh start|stop DIR" >&2
   exit 2
   ;;
esac
