#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for the given seconds each,
# from its seed corpus (the fuzz/corpus/<target> folder beside its source,
# when there is one) into a scratch corpus, with the target's own flags
# (fuzzers/<target>.options, one a line). A failed run keeps its log and
# the input that failed in <build>/fuzz-logs/ (printed at the end).
set -euo pipefail
dir=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
logs=$(cd "$dir" && pwd)/fuzz-logs
status=0
shopt -s nullglob
rm -rf "$logs"
mkdir -p "$logs"
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for f in "$dir"/fuzzers/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds=$(find "$root/libs" "$root/src" -type d -path "*/fuzz/corpus/$name" | head -1)
  options=()
  [ -f "$f.options" ] && mapfile -t options < <(grep -v '^[[:space:]]*$' "$f.options")
  log="$logs/$name.log"
  echo "== $name (${seconds}s${options[*]:+, ${options[*]}})"
  if ! "$f" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$logs/$name-" \
      ${options[@]+"${options[@]}"} "$corpus" ${seeds:+"$seeds"} 2>"$log"; then
    tail -50 "$log"
    echo "== $name FAILED: log and failing input kept in $logs"
    status=1
  else
    grep -E '^#[0-9]+.*DONE|Done [0-9]+ runs' "$log" | tail -1 || true
    rm -f "$log"
  fi
  rm -rf "$corpus"
done
rmdir "$logs" 2>/dev/null || true
exit $status
