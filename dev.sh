#!/usr/bin/env bash
# Developer entry point: ./dev.sh deps | build | test | bench | clean
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$PWD"

packages() { grep -v '^\s*#' "$ROOT/deps.txt" | sed 's/\s*#.*//' | grep -v '^\s*$'; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

cmd_deps() {
    local missing=()
    while read -r pkg; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < <(packages)
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "deps: all packages present"
        return
    fi
    echo "deps: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The web UI in web/: its packages come only from the committed lock file.
web_deps() {
    local web="$ROOT/web"
    if ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)' 2>/dev/null; then
        echo "deps: the web UI needs Node.js 20 or newer" >&2
        return 1
    fi
    if [ ! -f "$web/node_modules/.package-lock.json" ] ||
        [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ] ||
        [ "$web/package.json" -nt "$web/node_modules/.package-lock.json" ]; then
        echo "deps: npm ci in web/"
        (cd "$web" && npm ci --no-audit --no-fund)
    fi
}

web_build() {
    web_deps
    (cd "$ROOT/web" && npm run build)
}

# Unit tests of the page's logic, then the built page in Chromium.
web_test() {
    web_build
    (cd "$ROOT/web" && npx vitest run && npx vitest run --config vitest.e2e.config.ts)
}

configure_build() {
    local preset="$1"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
}

cmd_build() {
    web_build
    configure_build "${1:-debug}"
}

run_ctest() {
    local preset="$1"
    # Tests that need the Secret Service run against a private gnome-keyring
    # inside a throw-away D-Bus session with a temporary home.
    "$ROOT/tools/with-test-session.sh" ctest --preset "$preset"
}

# The test build's real window, driven through WebKitWebDriver against the
# demo backend, in a session of its own (display, bus, throw-away keyring).
window_test() {
    local preset="$1"
    (cd "$ROOT/web" && MARLIN_E2E_BUILD="$ROOT/build/$preset" \
        "$ROOT/tools/with-test-session.sh" npx vitest run --config vitest.window.config.ts)
}

cmd_test() {
    cmd_deps
    # The program embeds the web UI's build and its packages' licences.
    web_deps
    configure_build debug
    run_ctest debug
    window_test debug
    configure_build asan
    run_ctest asan
    # The same code must build with clang; the ThreadSanitizer build runs the
    # concurrency-heavy test programs (runtime, session, updater).
    configure_build clang
    configure_build tsan
    run_ctest tsan
    "$ROOT/tools/run-clang-tidy.sh" "$ROOT/build/debug"
    web_test
}

cmd_bench() {
    cmd_deps
    configure_build release
    local dir="$ROOT/build/release/bench"
    local ran=0
    for b in "$dir"/bench_*; do
        [ -x "$b" ] || continue
        echo "== $(basename "$b")"
        "$b" "$@"
        ran=1
    done
    [ "$ran" -eq 1 ] || echo "no benchmarks built"
}

case "${1:-}" in
    deps) cmd_deps; web_deps ;;
    build) shift; cmd_build "$@" ;;
    test) cmd_test ;;
    bench) shift; cmd_bench "$@" ;;
    clean) rm -rf "$ROOT/build" ;;
    *) echo "usage: $0 deps|build [preset]|test|bench|clean" >&2; exit 2 ;;
esac
