#!/usr/bin/env bash
# The figures of docs/tests-and-benchmarks.md: every table's benchmarks on both engines, each side alone and in
# turn, medians of the repetitions, printed as the doc's tables (Markdown) on standard output.
#   bench/run_all.sh [build folder (build-bench)] [repetitions (3)]
# The build: cmake -S . -B build-bench -G Ninja -DZEQO_BENCH=ON -DZEQO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
#            && ninja -C build-bench
# PostgreSQL when ZEQO_TEST_PG names a server (export ZEQO_TEST_PG=$(bash scripts/pgserver.sh start /tmp/pg-bench));
# the capture of the replayed statements reads that server's log, so no other client may use it meanwhile.
# ZEQO_BENCH_CPUS (default 4,5): the cores the bench programs are pinned to (taskset), the server left unpinned.
# ZEQO_BENCH_OUT: the folder for the programs' JSON and console output (default: a new temporary folder).
# ZEQO_BENCH_ONLY: a space-separated list of table names (contract line header erp attachment quotation
# writers) to run only those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
reps=${2:-3}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
out=${ZEQO_BENCH_OUT:-$(mktemp -d /tmp/zeqo-bench-XXXXXX)}
cpus=${ZEQO_BENCH_CPUS:-4,5}
only=${ZEQO_BENCH_ONLY:-contract line header erp attachment quotation writers}
mkdir -p "$out"
engines=(sqlite)
[ -n "${ZEQO_TEST_PG:-}" ] && engines+=(pg)

program() {
  local p
  for p in "$build/bin/$1" "$build/bench/$1"; do [ -x "$p" ] && { echo "$p"; return; }; done
  return 1
}

# run <table> <program> <filter> [program flags...]: one JSON file per engine (and flags).
run() {
  local table=$1 prog=$2 filter=$3
  shift 3
  case " $only " in *" $table "*) ;; *) return 0 ;; esac
  local bin
  bin=$(program "$prog") || { echo "run_all: $prog is not built in $build" >&2; return 0; }
  local tag
  tag=$(printf '%s' "$*" | tr -c 'a-zA-Z0-9=' '_')
  for e in "${engines[@]}"; do
    local json="$out/$table-$prog-$e-$tag.json"
    echo "run_all: $prog --engine=$e $* --benchmark_filter='$filter'" >&2
    taskset -c "$cpus" "$bin" --engine="$e" "$@" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
      --benchmark_out="$json" --benchmark_out_format=json >"$out/$table-$prog-$e-$tag.log" 2>&1 ||
      { echo "run_all: $prog --engine=$e failed, see $out/$table-$prog-$e-$tag.log" >&2; rm -f "$json"; }
  done
}

start=$(date +%s)
# The effective price (1k and 100k lines; with tiers: /1), with the statistics of ANALYZE present.
for n in 1000 100000; do
  run contract contract_bench 'EffectivePrice(Paired|Statistics)/' --lines=$n
done
# The line transactions: one line's update (hand-written and replayed), the update of 1000 lines, the copy and
# the activation of 500 lines.
run line line_bench 'Paired|Replayed'
# The header transactions: approval, deletion, copy of a contract of 500 lines, activation of 100 lines.
run header header_bench 'Replayed'
# One booking, the export and the import.
run erp erp_bench 'Paired|Replayed'
# The insert of 100 attachments.
run attachment attachment_bench 'InsertAttachments'
# A contract from a quotation of 1000 lines, each side alone (the component, the raw inserts as text and
# prepared once, the layer's batch).
run quotation quotation_bench 'CreateFromQuotation|RawInserts|LayerBatch'
# Writers on one contract and on different ones, where the program is built.
run writers writers_bench '.'
echo "run_all: $(($(date +%s) - start)) s; output in $out" >&2

python3 - "$out" <<'EOF'
import glob, json, os, re, sys

out = sys.argv[1]
tables = {}
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    table, prog, engine = os.path.basename(path).split("-")[:3]
    try:
        data = json.load(open(path))
    except ValueError:
        continue
    runs = data.get("benchmarks", [])
    medians = [b for b in runs if b.get("aggregate_name") == "median"]
    for b in medians or [b for b in runs if b.get("run_type") == "iteration"]:
        name = b.get("run_name", b["name"])
        row = re.sub(r"/(SQLite|PostgreSQL)(?=/|$)", "", name)
        row = re.sub(r"/real_time$|/iterations:\d+", "", row)
        tables.setdefault((table, prog), {}).setdefault(row, {})[engine] = b

def num(v):
    if v >= 100:
        return "%.0f" % v
    if v >= 10:
        return "%.1f" % v
    return "%.2f" % v

def cell(b, suffix):
    unit = "_us" if any(k.endswith("_us") for k in b) else "_ms"
    times, ratios = [], []
    for side, ratio in (("component", None), ("raw", "ratio"), ("prepared", "ratio_prepared"), ("set", "ratio_set")):
        t = b.get(side + suffix + unit)
        if t is None:
            continue
        times.append(num(t))
        if ratio and (ratio + suffix) in b:
            ratios.append("%.2fx" % b[ratio + suffix])
    if not times:
        return ""
    return " / ".join(times) + (", " + ", ".join(ratios) if ratios else "")

def plain(b):
    keys = [k for k in sorted(b) if k.endswith(("_per_process", "_throughput", "_rate")) or k.startswith("ratio")]
    if keys:
        return ", ".join("%s %s" % (k, num(b[k])) for k in keys)
    return "%s %s" % (num(b["real_time"]), b.get("time_unit", ""))

order = "contract line header erp attachment quotation writers".split()
for (table, prog), rows in sorted(tables.items(), key=lambda t: order.index(t[0][0]) if t[0][0] in order else 99):
    print("\n%s (%s):\n" % (prog, table))
    print("| benchmark | SQLite alone | SQLite in turn | PostgreSQL alone | PostgreSQL in turn |")
    print("|---|---|---|---|---|")
    for row, by in rows.items():
        cells = []
        for engine in ("sqlite", "pg"):
            b = by.get(engine)
            if b is None:
                cells += ["", ""]
            elif any(k.startswith("component") for k in b):
                cells += [cell(b, "_alone"), cell(b, "")]
            else:
                cells += [plain(b), ""]
        print("| %s | %s |" % (row, " | ".join(cells)))
EOF
