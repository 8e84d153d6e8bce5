#!/usr/bin/env bash
# Developer entry point: ./dev.sh deps | build | test | bench | fuzz | demo | clean
set -euo pipefail
cd "$(dirname "$0")"
ROOT="$PWD"

packages() { grep -v '^\s*#' "$ROOT/deps.txt" | sed 's/\s*#.*//' | grep -v '^\s*$'; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

cmd_deps() {
    local missing=() pkg
    local -A installed=()
    # One query for all of them: one per package takes a second or more.
    while read -r pkg; do
        installed["$pkg"]=1
    done < <(packages | xargs dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null | sed -n 's/ install ok installed$//p')
    while read -r pkg; do
        [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
    done < <(packages)
    if [ "${#missing[@]}" -eq 0 ]; then
        echo "deps: all packages present"
        return
    fi
    echo "deps: installing ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    if printf '%s\n' "${missing[@]}" | grep -qx 'nginx-light'; then stop_nginx_service; fi
}

# The tests start nginx themselves, each with its own configuration; the
# service the package may have started (its default site on port 80) is
# stopped and kept from starting again.
stop_nginx_service() {
    if [ -d /run/systemd/system ] && command -v systemctl >/dev/null; then
        as_root systemctl disable --now nginx >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/nginx ]; then
        as_root /etc/init.d/nginx stop >/dev/null 2>&1 || true
        as_root update-rc.d nginx disable >/dev/null 2>&1 || true
    fi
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
    (cd "$ROOT/web" && MARLIN_TEST_TIME_FACTOR="$(time_factor_of debug)" npx vitest run &&
        MARLIN_TEST_TIME_FACTOR="$(time_factor_of debug)" npx vitest run --config vitest.e2e.config.ts)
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
    # inside a throw-away D-Bus session with a temporary home. As many tests
    # at a time as this process may use cores.
    MARLIN_TEST_TIME_FACTOR="$(time_factor_of "$preset")" \
        "$ROOT/tools/with-test-session.sh" ctest --preset "$preset" -j "$(nproc)"
}

# The time factor a build tree's tests run with (cmake/test_time_factor.cmake;
# a tree configured with -DMARLIN_TEST_TIME_FACTOR=<n> runs with that one).
time_factor_of() {
    sed -n 's/^MARLIN_TEST_TIME_FACTOR:[A-Z]*=//p' "$ROOT/build/$1/CMakeCache.txt"
}

# The test build's real window, driven through WebKitWebDriver against the
# demo backend, in a session of its own (display, bus, throw-away keyring).
window_test() {
    local preset="$1"
    (cd "$ROOT/web" && MARLIN_E2E_BUILD="$ROOT/build/$preset" \
        MARLIN_TEST_TIME_FACTOR="$(time_factor_of "$preset")" \
        "$ROOT/tools/with-test-session.sh" npx vitest run --config vitest.window.config.ts)
}

# Runs one phase of the tests and notes how long it took; the times are
# printed when the run ends, also when a phase fails.
# (The phase runs outside any condition, so that `set -e` still stops it at
# its first failing command.)
phase_times=()
phase_name=""
phase_start=0
note_phase() {
    local took=$((SECONDS - phase_start))
    phase_times+=("$(printf '%-14s %4d:%02d%s' "$phase_name" $((took / 60)) $((took % 60)) "$1")")
    phase_name=""
}

phase() {
    phase_name="$1"
    phase_start=$SECONDS
    shift
    echo "== $phase_name"
    "$@"
    note_phase ""
}

print_phase_times() {
    [ -z "$phase_name" ] || note_phase "  (failed)"
    [ "${#phase_times[@]}" -gt 0 ] || return 0
    echo "== phase times on $(nproc) cores"
    printf '%s\n' "${phase_times[@]}"
    printf '%-14s %4d:%02d\n' "total" $((SECONDS / 60)) $((SECONDS % 60))
}

# Three trees, each for its own purpose: gcc's debug build runs every test
# and the window tests; clang's optimised build with AddressSanitizer and
# UBSan runs every test (so both compilers build everything, warnings as
# errors, and an optimised test build links); the ThreadSanitizer build runs
# the concurrency-heavy test programs (runtime, session, updater). The
# first two also replay every fuzzer's seeds (fuzz/, a test each).
cmd_test() {
    SECONDS=0
    trap print_phase_times EXIT
    phase deps cmd_deps
    # Seconds: the sources' layout before anything is built.
    phase format "$ROOT/tools/check-format.sh"
    # The program embeds the web UI's build and its packages' licences.
    phase "web deps" web_deps
    phase "build debug" configure_build debug
    # What the batches of the test trees compile together, one file at a
    # time: the tests, tools and fuzzers' sources and every header.
    phase "compile alone" cmake --build --preset debug --target marlin_compile_alone
    phase "ctest debug" run_ctest debug
    phase "window tests" window_test debug
    phase "build asan" configure_build asan
    phase "ctest asan" run_ctest asan
    phase "build tsan" configure_build tsan
    phase "ctest tsan" run_ctest tsan
    phase clang-tidy "$ROOT/tools/run-clang-tidy.sh" "$ROOT/build/debug"
    # What players and packagers build, without the test hooks: the release
    # build file by file (the program, the notices, the benchmarks), what
    # `cmake --install` makes of it, started; and the demo's programs.
    phase "build release" configure_build release
    phase "install" "$ROOT/tools/with-test-session.sh" "$ROOT/tools/check-installed-program.sh" "$ROOT/build/release"
    phase "build demo" configure_build demo
    phase "web tests" web_test
}

cmd_bench() {
    cmd_deps
    # The program embeds the web UI's build: its packages come first.
    web_deps
    configure_build release
    # The demo client's benchmark serves from the demo backend, a program
    # of the test builds only.
    cmake --preset debug >/dev/null
    cmake --build --preset debug --target marlin-demo-backend
    export MARLIN_BENCH_DEMO_BACKEND="$ROOT/build/debug/tools/demo-backend/marlin-demo-backend"
    local dir="$ROOT/build/release/bench"
    local ran=0
    for b in "$dir"/bench_*; do
        [ -x "$b" ] || continue
        echo "== $(basename "$b")"
        "$b" "$@"
        ran=1
    done
    [ "$ran" -eq 1 ] || echo "no benchmarks built"
    # The window timings drive the test build (its WebKit automation)
    # against the demo backend.
    configure_build debug
    echo "== window timings"
    (cd "$ROOT/web" && MARLIN_E2E_BUILD="$ROOT/build/debug" \
        "$ROOT/tools/with-test-session.sh" npx vitest run --config vitest.timings.config.ts)
}

# Each fuzzer of fuzz/ for SECONDS (default 60), in the fuzz tree (clang,
# libFuzzer, AddressSanitizer and UBSan). A fuzzer starts from its seeds in
# fuzz/corpus/<name>/ and keeps what it finds new in build/fuzz/corpus/<name>/
# (the seeds in the tree stay as they are); a fault's input lands in
# build/fuzz/faults/<name>/. Every fuzzer runs, also after one has failed;
# the run fails when any did.
cmd_fuzz() {
    local seconds="${1:-60}" failed=() fuzzer name
    cmd_deps
    configure_build fuzz
    export ASAN_OPTIONS="detect_leaks=1:external_symbolizer_path=/usr/lib/llvm-19/bin/llvm-symbolizer"
    export UBSAN_OPTIONS="print_stacktrace=1"
    for fuzzer in "$ROOT"/build/fuzz/fuzz/fuzz_*; do
        [ -x "$fuzzer" ] || continue
        name="${fuzzer##*/fuzz_}"
        mkdir -p "$ROOT/build/fuzz/corpus/$name" "$ROOT/build/fuzz/faults/$name"
        echo "== fuzz $name for ${seconds}s"
        if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$ROOT/build/fuzz/faults/$name/" \
            "$ROOT/build/fuzz/corpus/$name" "$ROOT/fuzz/corpus/$name"; then
            failed+=("$name")
        fi
    done
    if [ "${#failed[@]}" -gt 0 ]; then
        echo "fuzz: faults found by ${failed[*]} (inputs in build/fuzz/faults/)" >&2
        return 1
    fi
}

# The launcher against the demo backend (tools/demo-backend) on this
# computer, in a build of its own (build/demo: a normal program, no test
# hooks) whose deployment settings name the backend's port, CA and keys.
# The backend makes those on its first run, so it is built and set up
# before the launcher is configured with them. A second run with nothing
# changed only asks the build once for both programs: the build tree keeps
# the settings it was configured with and the build re-runs CMake itself
# when a CMake file changes.
cmd_demo() {
    cmd_deps
    web_deps
    local build="$ROOT/build/demo"
    local demo="$build/demo"
    local backend="$build/tools/demo-backend/marlin-demo-backend"
    local launcher="$build/l2-marlin-launcher"
    local configured="$build/demo-settings.cmake"
    if demo_configured "$build" "$demo" "$configured"; then
        cmake --build --preset demo
    else
        [ -f "$build/CMakeCache.txt" ] || cmake --preset demo >/dev/null
        cmake --build --preset demo --target marlin-demo-backend
    fi
    if ! demo_folder_current "$demo" "$backend" "$build/tests/marlin_stand_in_client"; then
        "$backend" init "$demo" --launcher "$launcher" >/dev/null
    fi
    if ! demo_configured "$build" "$demo" "$configured"; then
        cmake --preset demo -C "$demo/settings.cmake" >/dev/null
        cp "$demo/settings.cmake" "$configured"
        cmake --build --preset demo --target l2-marlin-launcher
    fi

    # The launcher's own files stay in the demo folder, never in the
    # user's; only the keyring is the user's, when there is one.
    local user="$demo/user"
    mkdir -p "$user/config/com.l2marlin.launcher" "$user/data" "$user/cache" "$user/state" "$user/runtime" "$demo/game"
    chmod 700 "$user/runtime"
    local k740="$user/config/com.l2marlin.launcher/game-k740.json"
    if [ ! -e "$k740" ]; then
        local folder="${demo//\\/\\\\}"
        printf '{"gameFolder":"%s/game"}\n' "${folder//\"/\\\"}" >"$k740"
    fi
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
        export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
    fi
    export XDG_CONFIG_HOME="$user/config" XDG_DATA_HOME="$user/data" XDG_CACHE_HOME="$user/cache" \
        XDG_STATE_HOME="$user/state" XDG_RUNTIME_DIR="$user/runtime"

    local ready="$demo/backend.ready" log="$demo/backend.log"
    rm -f "$ready"
    "$backend" serve "$demo" --ready-file "$ready" >"$log" 2>&1 &
    demo_backend_pid=$!
    demo_xvfb_pid=""
    demo_launcher_pid=""
    trap demo_stop EXIT
    local waited=0
    until [ -s "$ready" ]; do
        if ! kill -0 "$demo_backend_pid" 2>/dev/null || [ "$waited" -ge 200 ]; then
            cat "$log" >&2
            echo "demo: the backend did not start" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    cat "$log"
    echo "demo: launcher data in $user, backend log in $log"

    if [ -n "${DISPLAY:-}" ]; then
        demo_run "$launcher" "$demo/installer-ran"
        return
    fi
    demo_screenshot "$build" "$demo"
}

# The build tree was configured with the demo folder's current settings.
demo_configured() {
    local build="$1" demo="$2" configured="$3"
    [ -f "$build/CMakeCache.txt" ] && [ -f "$demo/settings.cmake" ] && cmp -s "$demo/settings.cmake" "$configured"
}

# The demo folder is whole and was made after its inputs last changed
# (init writes settings.cmake last).
demo_folder_current() {
    local demo="$1" made="$1/settings.cmake" input
    shift
    [ -f "$made" ] && [ -f "$demo/channel/manifest.json" ] && [ -f "$demo/release/installer.sig" ] || return 1
    for input in "$@"; do
        [ -e "$input" ] && [ "$made" -nt "$input" ] || return 1
    done
}

# Runs the launcher until the player ends it. "Actualizar y reiniciar"
# ends it too, and the demo's installer (which writes its marker and then
# becomes the new launcher) starts it again: the backend stays up for that
# one as long as it runs.
demo_run() {
    local launcher="$1" marker="$2" pid
    rm -f "$marker"
    export MARLIN_DEMO_INSTALLER_MARKER="$marker"
    "$launcher" || true
    while [ -s "$marker" ]; do
        pid="$(sed -n 's/^pid \([0-9][0-9]*\)$/\1/p' "$marker")"
        rm -f "$marker"
        [ -n "$pid" ] || break
        echo "demo: the installer starts the launcher again (process $pid)"
        while demo_running "$pid"; do sleep 0.5; done
    done
}

# A process that runs (not one that ended and waits to be reaped).
demo_running() {
    local state
    state="$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)"
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# Without a display: the launcher on a private X server, a screenshot of it
# once its window shows, then everything ends.
demo_screenshot() {
    local build="$1" demo="$2"
    local fifo="$demo/display.fifo"
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset +extension X-Resource 3>"$fifo" 2>/dev/null &
    demo_xvfb_pid=$!
    local number=""
    read -r -t 20 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        echo "demo: Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=":$number"
    "$build/l2-marlin-launcher" &
    demo_launcher_pid=$!
    local waited=0
    until xwininfo -root -tree 2>/dev/null | grep -q '"L2 Marlin"'; do
        if ! kill -0 "$demo_launcher_pid" 2>/dev/null || [ "$waited" -ge 300 ]; then
            echo "demo: the launcher's window did not show" >&2
            return 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    # The window maps before its page has drawn.
    sleep "${MARLIN_DEMO_SETTLE:-8}"
    local shot="$demo/screenshot.png"
    import -window root "$shot"
    echo "demo: no display here; the launcher ran under Xvfb, screenshot: $shot"
}

demo_stop() {
    local pid
    for pid in "$demo_launcher_pid" "$demo_xvfb_pid" "$demo_backend_pid"; do
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}

case "${1:-}" in
    deps) cmd_deps; web_deps ;;
    build) shift; cmd_build "$@" ;;
    test) cmd_test ;;
    bench) shift; cmd_bench "$@" ;;
    fuzz) shift; cmd_fuzz "$@" ;;
    demo) cmd_demo ;;
    clean) rm -rf "$ROOT/build" ;;
    *) echo "usage: $0 deps|build [preset]|test|bench|fuzz [seconds]|demo|clean" >&2; exit 2 ;;
esac
