#!/usr/bin/env bash
# Sets everything up, builds, registers the component libraries and runs the host. With no arguments it
# makes a first call; otherwise the arguments are passed to zeqo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEQO_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
ninja -C "$build" >/dev/null
export ZEQO_REGISTRY=${ZEQO_REGISTRY:-$root/.zeqo/registry.json}
zeqo=$build/bin/zeqo
shopt -s nullglob
libs=("$build"/lib/Zeqo*.so)
[ ${#libs[@]} -gt 0 ] && "$zeqo" register "${libs[@]}" >/dev/null
if [ $# -eq 0 ]; then
  "$zeqo" call ZeqoTest.Echo AddLong 20 22
else
  "$zeqo" "$@"
fi
