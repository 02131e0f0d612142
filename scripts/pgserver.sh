#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own data folder, a loopback port only, a password made up
# for this run. `pgserver.sh start DIR` prints the connection string; `pgserver.sh stop DIR` stops it.
# max_prepared_transactions: a transaction that writes two databases commits them in two phases.
set -euo pipefail
cmd=${1:?start or stop}
dir=${2:?data folder}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$bindir/initdb" ] || { echo "pgserver: PostgreSQL server binaries not found (package postgresql)" >&2; exit 1; }

run_as=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root: use an unprivileged account of its own.
  id zeqopg >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin zeqopg
  run_as=(runuser -u zeqopg --)
fi

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown zeqopg "$dir"
  chmod 700 "$dir"
  pw=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$pw" > "$dir/.pw"
  [ "$(id -u)" -eq 0 ] && chown zeqopg "$dir/.pw"
  "${run_as[@]}" "$bindir/initdb" -D "$dir/data" -U zeqo --pwfile="$dir/.pw" --auth=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
  rm -f "$dir/.pw"
  # A port that looked free may still be taken by the time the server binds it (another server starting, a
  # connection in TIME-WAIT): the next free one is tried.
  port=""
  for p in $(seq 54329 54400); do
    if (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then continue; fi
    if "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $p -k $dir -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 -c max_prepared_transactions=200" \
      start >/dev/null; then
      port=$p
      break
    fi
    grep -q "could not bind\|Address already in use" "$dir/server.log" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
  done
  [ -n "$port" ] || { echo "pgserver: no free loopback port" >&2; exit 1; }
  echo "Provider=PostgreSQL;Host=127.0.0.1;Port=$port;Database=postgres;User ID=zeqo;Password=$pw"
  ;;
stop)
  [ -d "$dir/data" ] && "${run_as[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: pgserver.sh start|stop DIR" >&2; exit 2 ;;
esac
