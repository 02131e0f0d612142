#!/usr/bin/env bash
# Time of one `zeqo call` process (start-up, one formatter member, exit) for one or more builds, measured in
# turns so that every build meets the same machine: each round runs CALLS processes of each build in a row.
#   bench/host_start.sh [BUILD_DIR ...]     default: build-bench next to the checkout
#   ROUNDS=5 CALLS=100 bench/host_start.sh /work/build-bench /path/to/older/build
# Prints, per build, the median over the rounds of wall time and of CPU time (user + system) per process, in
# milliseconds, and each build's ratio to the first one named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
calls=${CALLS:-100}
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$(dirname "$root")/build-bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for i in "${!builds[@]}"; do
  zeqo=${builds[$i]}/bin/zeqo
  [ -x "$zeqo" ] || { echo "no zeqo in ${builds[$i]}/bin" >&2; exit 2; }
  "$zeqo" init --dir "$work/$i" >/dev/null
  out=$(ZEQO_CONFIG=$work/$i/config.json "$zeqo" call VylLibrary.Utilities FormatSqlString '"a'"'"'b"')
  [ "$out" = '{"result":"'"'a''b'"'","byref":{}}' ] || { echo "unexpected answer from $zeqo: $out" >&2; exit 1; }
done

run_round() {  # build index -> "wall cpu" seconds for $calls processes
  local zeqo=${builds[$1]}/bin/zeqo TIMEFORMAT='%R %U %S' t
  t=$( { time (for ((n = 0; n < calls; n++)); do
    ZEQO_CONFIG=$work/$1/config.json "$zeqo" call VylLibrary.Utilities FormatSqlString '"x"' >/dev/null
  done) ; } 2>&1)
  awk -v c="$calls" '{ printf "%.3f %.3f\n", $1 * 1000 / c, ($2 + $3) * 1000 / c }' <<<"$t"
}

for ((r = 0; r < rounds; r++)); do
  for i in "${!builds[@]}"; do run_round "$i" >>"$work/times.$i"; done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-40s %10s %10s %8s\n' build wall_ms cpu_ms ratio
for i in "${!builds[@]}"; do
  wall=$(cut -d' ' -f1 "$work/times.$i" | median)
  cpu=$(cut -d' ' -f2 "$work/times.$i" | median)
  [ "$i" -eq 0 ] && first=$cpu
  printf '%-40s %10.2f %10.2f %8.2f\n' "${builds[$i]}" "$wall" "$cpu" "$(awk -v a="$cpu" -v b="$first" 'BEGIN { print a / b }')"
done
