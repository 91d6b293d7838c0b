#!/usr/bin/env bash
# Fails when a C or C++ source of the tree is not as clang-format, with the
# tree's .clang-format, leaves it; prints the files that differ.
#   tools/check_format.sh [SOURCE-DIRECTORY]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
command -v clang-format >/dev/null || { echo "clang-format is not installed" >&2; exit 1; }
status=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "not as clang-format leaves it: $file" >&2
    status=1
  fi
done < <(find src tests tools fuzz bench \( -name '*.cc' -o -name '*.h' -o -name '*.c' \) -print0 | sort -z)
exit $status
