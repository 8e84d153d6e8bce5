#!/usr/bin/env bash
# Installs a built tree (the release build) into an empty prefix, as a
# packager does, and starts the installed program as a player would: its
# version, then its window on a display, which must show.
# Run inside tools/with-test-session.sh (a display, a bus and a temporary
# home). MARLIN_TEST_TIME_FACTOR scales the wait for the window.
# Usage: tools/check-installed-program.sh <build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:?usage: tools/check-installed-program.sh <build folder>}"
factor="${MARLIN_TEST_TIME_FACTOR:-1}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/marlin-install.XXXXXX")"
program_pid=""
cleanup() {
    if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
        kill -KILL "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
    fi
    rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
    echo "check-installed-program: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null
program="$prefix/bin/l2-marlin-launcher"
[ -x "$program" ] || fail "cmake --install put no program in $prefix/bin"
for file in share/applications/l2-marlin-launcher.desktop share/icons/hicolor/256x256/apps/l2-marlin-launcher.png; do
    [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done

expected="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
version="$("$program" --version)" || fail "the installed program's --version failed"
case "$version" in
    *"$expected"*) ;;
    *) fail "the installed program says '$version', not version $expected" ;;
esac

[ -n "${DISPLAY:-}" ] || fail "no display (run it inside tools/with-test-session.sh)"
home="$prefix/home"
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/state" "$home/runtime"
chmod 700 "$home/runtime"
log="$prefix/program.log"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" "$program" >"$log" 2>&1 &
program_pid=$!
# Tenths of a second.
limit=$((300 * factor))
waited=0
until xwininfo -root -tree 2>/dev/null | grep -q '"L2 Marlin"'; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
        cat "$log" >&2
        fail "the installed program ended before its window showed"
    fi
    [ "$waited" -lt "$limit" ] || {
        cat "$log" >&2
        fail "the installed program's window did not show within $((limit / 10)) s"
    }
    sleep 0.1
    waited=$((waited + 1))
done
kill -TERM "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""
echo "installed program: version $expected, its window showed"
