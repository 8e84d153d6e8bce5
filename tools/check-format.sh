#!/usr/bin/env bash
# Checks that the C++ sources are laid out as .clang-format says (the
# clang-format of deps.txt). With --fix, lays them out instead.
# Usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-19
mapfile -t files < <(git ls-files -- 'core/*.cpp' 'core/*.hpp' 'app/*.cpp' 'app/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' 'tools/*.cpp' 'tools/*.hpp' 'fuzz/*.cpp' 'fuzz/*.hpp')
if [ "${1:-}" = "--fix" ]; then
    printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" -i
    exit 0
fi
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 32 -P "$(nproc)" "$format" --dry-run --Werror 2>"${TMPDIR:-/tmp}/marlin-format.log"; then
    grep -E '^[^ ].*: (error|warning):' "${TMPDIR:-/tmp}/marlin-format.log" | cut -d: -f1 | sort -u | sed 's/^/format: /' >&2
    echo "check-format: files above differ from .clang-format (tools/check-format.sh --fix lays them out)" >&2
    exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
