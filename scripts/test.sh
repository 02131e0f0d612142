#!/usr/bin/env bash
# Sets everything up, builds, starts a private PostgreSQL server and runs every test on SQLite and on
# PostgreSQL. The server is stopped at the end, also when tests fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEQO_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DZEQO_TESTS=ON >/dev/null
ninja -C "$build" ${ZEQO_JOBS:+-j "$ZEQO_JOBS"}

pgdir=$(mktemp -d /tmp/zeqo-pg.XXXXXX)
trap 'bash "$root/scripts/pgserver.sh" stop "$pgdir"' EXIT
if ! ZEQO_TEST_PG=$(bash "$root/scripts/pgserver.sh" start "$pgdir"); then
  echo "test: the private PostgreSQL server could not be started; see the messages above" >&2
  exit 1
fi
export ZEQO_TEST_PG

cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
