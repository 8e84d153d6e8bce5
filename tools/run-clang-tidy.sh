#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the core's sources, in
# parallel, with the compile commands of a configured build folder.
# Usage: tools/run-clang-tidy.sh <build folder> [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/run-clang-tidy.sh <build folder> [jobs]}"
jobs="${2:-$(nproc)}"
[ -f "$build/compile_commands.json" ] || { echo "run-clang-tidy: no $build/compile_commands.json" >&2; exit 2; }
# Only the core's own sources; the compile commands also hold the tests.
run-clang-tidy-19 -quiet -p "$build" -j "$jobs" "$PWD/core/.*\\.cpp\$" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2 || true
    echo "run-clang-tidy: findings (full output in $build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: no findings"
