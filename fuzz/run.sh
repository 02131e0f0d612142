#!/usr/bin/env bash
# Runs a fuzz target for a bounded number of inputs, starting from the seed corpus, which stays as it is: new
# inputs and any crashing input go to a temporary folder (kept, and named, when the target fails).
set -uo pipefail
target=$1 seeds=$2 runs=$3
work=$(mktemp -d /tmp/zeqo-fuzz.XXXXXX)
mkdir -p "$work/corpus"
"$target" -runs="$runs" -seed=1 -max_len=4096 -timeout=20 -rss_limit_mb=2048 -artifact_prefix="$work/" \
  "$work/corpus" "$seeds"
rc=$?
if [ $rc -eq 0 ]; then rm -rf "$work"; else echo "fuzz: the failing input is kept in $work" >&2; fi
exit $rc
