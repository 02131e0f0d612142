#!/usr/bin/env bash
# Sets everything up, builds what the main job needs, initialises an installation on the embedded SQLite database (configuration,
# product and common databases, registered libraries) under .zeqo/ (an existing one is kept as it is), then:
#   no arguments   runs examples/contract-life-cycle.jsonl, a contract's whole life, printing each step's answer
#                  and where the mails, files and the ERP's documents went; every run adds a contract
#   alerter        starts the alerter service in the foreground on the installation (Ctrl-C stops it)
#   anything else  is passed to zeqo (zeqo call ..., zeqo script ...)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZEQO_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh"
# A new build folder is configured without the tests; an existing one keeps its settings. Only what the main
# job needs is built (the host, the alerter and the component libraries), its progress on standard error, so
# that standard output holds only the answers.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DZEQO_TESTS=OFF >/dev/null
else
  cmake -S "$root" -B "$build" >/dev/null
fi
mapfile -t libraries < <(ninja -C "$build" -t targets all | sed -n 's/^\(lib\/[A-Z][A-Za-z]*\.so\): .*/\1/p' |
  grep -v '^lib/ZeqoTest' | sort -u)
echo "run: building the host, the alerter and ${#libraries[@]} libraries in $build" >&2
ninja -C "$build" bin/zeqo bin/HalvexNTServiceAlerter "${libraries[@]}" >&2
export ZEQO_CONFIG=${ZEQO_CONFIG:-$root/.zeqo/config.json}
zeqo=$build/bin/zeqo
dir=$(dirname "$ZEQO_CONFIG")
# The installation's own answer only when it fails: the command's answer is what standard output is for.
if ! init_answer=$("$zeqo" init --dir "$dir"); then
  echo "$init_answer" >&2
  exit 1
fi

count_mails() { { find "$dir/mail/pickup" -maxdepth 1 -name '*.eml' 2>/dev/null || true; } | wc -l; }

# Runs the example and prints, for each line, the step it belongs to (the comment above it), what it called
# and the answer. Exit status 1 when any line failed.
run_example() {
  local script=$root/examples/contract-life-cycle.jsonl out
  out=$(mktemp)
  trap 'rm -f "$out"' RETURN
  local status=0 pickup=$dir/mail/pickup mails_before
  mails_before=$(count_mails)
  "$zeqo" script "$script" >"$out" || status=$?
  local -a answers
  mapfile -t answers <"$out"
  local i=0 heading="" line verb target member answer failed=0
  local re_verb='"(new|call|get|put|release)": *"([^"]*)"' re_member='"member": *"([^"]*)"' re_sql='"args": *\["([A-Z]+ [A-Z]+ [A-Z0-9_]+)'
  while IFS= read -r line || [ -n "$line" ]; do
    local trimmed=${line#"${line%%[![:space:]]*}"}
    [ -z "$trimmed" ] && continue
    if [ "${trimmed:0:1}" = "#" ]; then
      # A comment that opens a step ("# --- ...") is printed as its heading.
      if [[ $trimmed == "# ---"* ]]; then heading=${trimmed#"# --- "}; echo; echo "== $heading"; fi
      continue
    fi
    verb="" target="" member=""
    [[ $trimmed =~ $re_verb ]] && verb=${BASH_REMATCH[1]} target=${BASH_REMATCH[2]}
    [[ $trimmed =~ $re_member ]] && member=.${BASH_REMATCH[1]}
    # A statement is named by its first words ("INSERT INTO VYLUSER").
    [[ $member == .Execute && $trimmed =~ $re_sql ]] && member+=" ${BASH_REMATCH[1]}"
    answer=${answers[$i]-"(no answer)"}
    i=$((i + 1))
    if [[ $answer == '{"error":'* ]]; then
      failed=$((failed + 1))
      echo "   ERROR $verb $target$member -> $answer"
    else
      echo "   $verb $target$member -> $answer"
    fi
  done <"$script"

  echo
  echo "== Where things went (installation $dir)"
  local mails
  mails=$(count_mails)
  echo "   mails: $((mails - mails_before)) new, $mails in all, in $pickup"
  if [ "$mails" -gt 0 ]; then echo "   newest: $(ls -t "$pickup"/*.eml | head -n 1)"; fi
  echo "   attachments (Contract/<header>/<line, 0 for the header>/<attachment>/):"
  { find "$dir/Quor/FILESTORAGE/USERDATA/Contract" -type f 2>/dev/null || true; } | sort | sed 's/^/     /'
  echo "   ERP documents: table HALVEXERPDOCUMENT of the common database ($dir/common.db on the embedded engine)"
  echo "   log: $dir/log/zeqo.log"
  if [ "$failed" -gt 0 ] || [ "$status" -ne 0 ]; then
    echo "$failed line(s) failed" >&2
    return 1
  fi
}

case "${1-}" in
  "")
    run_example
    ;;
  alerter)
    # Registered as a plain program in the installation's service registry, then run in the foreground.
    "$build/bin/HalvexNTServiceAlerter" -RegServer
    echo "alerter: running on $dir (Ctrl-C stops it)"
    exec "$build/bin/HalvexNTServiceAlerter"
    ;;
  *)
    "$zeqo" "$@"
    ;;
esac
