#!/usr/bin/env bash
# Runs every libFuzzer target in a build folder for the given seconds each,
# from its seed corpus (the fuzz/corpus/<target> folder beside its source,
# when there is one) into a scratch corpus.
set -euo pipefail
dir=$1
seconds=${2:-30}
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for f in "$dir"/fuzzers/*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds=$(find "$root/libs" "$root/src" -type d -path "*/fuzz/corpus/$name" | head -1)
  echo "== $name (${seconds}s)"
  if ! "$f" -max_total_time="$seconds" -print_final_stats=0 "$corpus" ${seeds:+"$seeds"} 2>"$corpus.log"; then
    tail -50 "$corpus.log"
    status=1
  else
    grep -E '^#[0-9]+.*DONE|Done [0-9]+ runs' "$corpus.log" | tail -1 || true
  fi
  rm -rf "$corpus" "$corpus.log"
done
exit $status
