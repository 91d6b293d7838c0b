#!/usr/bin/env bash
# Fuzzes the comment writer for SECONDS (default 60) on a fresh seed
# corpus. Exits non-zero when the fuzzer finds a crash, a sanitizer report
# or a broken promise (the input is left in the build folder's findings/),
# and also when nothing could be fuzzed: no clang, no fuzzer runtime, or a
# run that executed no input.
#   bench/fuzz.sh [--built BUILD_DIR] [SECONDS] [extra libFuzzer flags...]
# Without --built it configures and builds the fuzz preset's folder
# (build/fuzz) first; the fuzz build's test step passes its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=""
if [ "${1:-}" = "--built" ]; then
  build="${2:?--built needs the fuzz build folder}"
  shift 2
fi
seconds="${1:-60}"
shift || true
if [ -z "$build" ]; then
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  build=build/fuzz
fi
for tool in zip_comment_fuzz zip_comment_corpus; do
  if [ ! -x "$build/$tool" ]; then
    echo "fuzz.sh: $build/$tool is missing; nothing fuzzed" >&2
    exit 1
  fi
done
corpus="$build/corpus"
rm -rf "$corpus" "$build/work"
mkdir -p "$corpus" "$build/work" "$build/findings"
"$build/zip_comment_corpus" "$corpus"
echo "seed corpus: $(ls "$corpus" | wc -l) inputs"
# New inputs go to work/ so the seed stays as generated.
status=0
"$build/zip_comment_fuzz" -max_total_time="$seconds" -max_len=40000 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$build/findings/" "$@" "$build/work" "$corpus" \
  2> >(tee "$build/fuzz.log" >&2) || status=$?
wait
[ "$status" -eq 0 ] || exit "$status"
runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/fuzz.log")"
if [ -z "$runs" ] || [ "$runs" -eq 0 ]; then
  echo "fuzz.sh: the fuzzer executed no input" >&2
  exit 1
fi
echo "fuzz.sh: $runs inputs executed"
