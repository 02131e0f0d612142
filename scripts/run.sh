#!/usr/bin/env bash
# Sets everything up, builds, initialises an installation on the embedded SQLite database (configuration,
# product and common databases, registered libraries) under .zeqo/, and runs the host. With no arguments it
# makes a first call; otherwise the arguments are passed to zeqo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEQO_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" >/dev/null
export ZEQO_CONFIG=${ZEQO_CONFIG:-$root/.zeqo/config.json}
zeqo=$build/bin/zeqo
"$zeqo" init --dir "$(dirname "$ZEQO_CONFIG")"
if [ $# -eq 0 ]; then
  "$zeqo" call VylLibrary.Utilities FormatSqlString "O'Brien"
else
  "$zeqo" "$@"
fi
