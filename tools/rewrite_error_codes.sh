#!/usr/bin/env bash
# Rewrites error codes written as texts into the checked `Code` form:
#   fail("X")                      -> fail(Code::X)
#   <expr>.code == "X"  (and !=)   -> <expr>.code == Code::X
#   "X" == <expr>.code  (and !=)   -> Code::X == <expr>.code
#   EXPECT_EQ(<expr>.code, "X")    -> EXPECT_EQ(<expr>.code, Code::X)   (also ASSERT_, _NE, either order)
#   std::string(<expr>.code)       -> std::string(code_text(<expr>.code))
#   ErrorRecord::from_code("X")    -> ErrorRecord::of(Code::X)          (under core/ only: tests of the
#                                     catalogue look-up pass texts on purpose)
# Usage: tools/rewrite_error_codes.sh [file or folder ...]   (default: core tests bench)
# Idempotent; a code that does not exist fails to compile afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$#" -gt 0 ] || set -- core tests bench
code='([A-Z][A-Z0-9_]*)'
mapfile -t files < <(find "$@" -type f \( -name '*.cpp' -o -name '*.hpp' \) 2>/dev/null | sort)
[ "${#files[@]}" -gt 0 ] || exit 0
sed -E -i \
    -e "s/\\bfail\\(\"$code\"\\)/fail(Code::\\1)/g" \
    -e "s/(\\.code) (==|!=) \"$code\"/\\1 \\2 Code::\\3/g" \
    -e "s/\"$code\" (==|!=) ([A-Za-z_][A-Za-z0-9_.()>-]*\\.code)\\b/Code::\\1 \\2 \\3/g" \
    -e "s/\\b((EXPECT|ASSERT)_(EQ|NE)\\(.*\\.code), \"$code\"\\)/\\1, Code::\\4)/g" \
    -e "s/std::string\\(([A-Za-z_][A-Za-z0-9_]*((\\.|->)[A-Za-z_][A-Za-z0-9_]*(\\(\\))?)*\\.code)\\)/std::string(code_text(\\1))/g" \
    -e "s/\\b((EXPECT|ASSERT)_(EQ|NE))\\(\"$code\", (.*\\.code\\))/\\1(Code::\\4, \\5/g" \
    "${files[@]}"
core_files=()
for f in "${files[@]}"; do
    case "$f" in core/* | ./core/*) core_files+=("$f") ;; esac
done
if [ "${#core_files[@]}" -gt 0 ]; then
    sed -E -i -e "s/ErrorRecord::from_code\\(\"$code\"\\)/ErrorRecord::of(Code::\\1)/g" "${core_files[@]}"
fi
