#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) once over the program's own
# sources (core/ and app/), in parallel, with the compile commands of a
# configured build folder.
# Usage: tools/run-clang-tidy.sh <build folder> [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/run-clang-tidy.sh <build folder> [jobs]}"
jobs="${2:-$(nproc)}"
[ -f "$build/compile_commands.json" ] || { echo "run-clang-tidy: no $build/compile_commands.json" >&2; exit 2; }
# The compile commands also hold the tests, the tools and the sources
# generated in the build folder, which are left out. A source compiled into
# two targets is checked once.
run-clang-tidy-19 -quiet -p "$build" -j "$jobs" "^$PWD/(core|app)/.*\\.cpp\$" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2 || true
    echo "run-clang-tidy: findings (full output in $build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: no findings"
