#!/usr/bin/env bash
# Builds the comment writer's fuzz target with clang and runs it for
# SECONDS (default 60) on a fresh seed corpus. Exits non-zero when the
# fuzzer finds a crash, a sanitizer report or a broken promise; the input
# is left in the build folder's findings/.
#   bench/fuzz.sh [SECONDS] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build=build-fuzz
# Without clang and its fuzzer runtime there is nothing to run; that is no
# finding.
if ! command -v clang++ >/dev/null 2>&1 ||
   ! printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
     clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
  echo "fuzz.sh: clang with libFuzzer is not available; nothing fuzzed" >&2
  exit 0
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTOVAN_FUZZ=ON -DKESTOVAN_TESTS=OFF >/dev/null
cmake --build "$build" --target zip_comment_fuzz zip_comment_corpus
corpus="$build/corpus"
rm -rf "$corpus" "$build/work"
mkdir -p "$corpus" "$build/work" "$build/findings"
"$build/zip_comment_corpus" "$corpus"
echo "seed corpus: $(ls "$corpus" | wc -l) inputs"
# New inputs go to work/ so the seed stays as generated.
"$build/zip_comment_fuzz" -max_total_time="$seconds" -max_len=40000 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$build/findings/" "$@" "$build/work" "$corpus"
