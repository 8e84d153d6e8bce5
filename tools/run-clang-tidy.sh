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
# two targets is checked once. A tree built in batches (a unity build)
# lists the batches, not their files: a batch that holds only sources of
# core/ and app/ is checked as one unit, and what it reports names the
# source it comes from.
units=("^$PWD/(core|app)/.*\\.cpp\$")
while IFS= read -r batch; do
    if ! grep '^#include' "$batch" | grep -qv "^#include \"$PWD/\(core\|app\)/"; then
        units+=("^${batch//./\\.}\$")
    fi
done < <(sed -n 's/^ *"file": "\(.*\/Unity\/unity_[0-9]*_cxx\.cxx\)",\?$/\1/p' "$build/compile_commands.json" | sort -u)
# A batch is a list of included sources: the check for an included .cpp
# file is left to the grep below, over the sources themselves.
if grep -rnE '^\s*#\s*include\s*[<"][^>"]*\.(cpp|cc|cxx)[>"]' core app >&2; then
    echo "run-clang-tidy: a source includes a .cpp file" >&2
    exit 1
fi
run-clang-tidy-19 -quiet -p "$build" -j "$jobs" -checks=-bugprone-suspicious-include "${units[@]}" >"$build/clang-tidy.log" 2>&1 || {
    grep -E 'error:|warning:' "$build/clang-tidy.log" | sort -u >&2 || true
    echo "run-clang-tidy: findings (full output in $build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: no findings"
