#!/usr/bin/env bash
# Runs a command with a temporary home and XDG folders, inside a private
# D-Bus session that has an unlocked gnome-keyring (the Secret Service),
# so tests never touch the real user's files or keyring.
#
# MARLIN_TEST_TIME_FACTOR (as the tests read it) scales the waits for the
# display server here too.
#
# MARLIN_SECRET_SERVICE=1 tells the tests that a keyring is meant to be
# there: the keyring tests then run, and fail when it is not. It is set
# even when the keyring could not be started, so that a missing keyring
# shows as failures, never as skipped tests.
set -euo pipefail
if [ "${MARLIN_IN_TEST_SESSION:-}" != "1" ]; then
    tmp="$(mktemp -d /tmp/marlin-test-home.XXXXXX)"
    trap 'rm -rf "$tmp"' EXIT
    mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/runtime"
    chmod 700 "$tmp/runtime"
    rc=0
    env HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
        XDG_CACHE_HOME="$tmp/cache" XDG_RUNTIME_DIR="$tmp/runtime" MARLIN_IN_TEST_SESSION=1 \
        dbus-run-session -- "$0" "$@" || rc=$?
    exit $rc
fi

export MARLIN_SECRET_SERVICE=1

warn() { echo "with-test-session: $*; the Secret Service tests will fail" >&2; }

start_keyring() {
    if ! command -v gnome-keyring-daemon >/dev/null; then
        warn "gnome-keyring-daemon is not installed"
        return
    fi
    # The login keyring is created, unlocked and made the default
    # collection only when a password comes on standard input (an empty
    # one creates nothing). This keyring lives in the temporary home and
    # is thrown away with it.
    local out
    if ! out="$(printf 'marlin-test-keyring' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
        warn "gnome-keyring-daemon did not start"
        return
    fi
    local line
    while IFS= read -r line; do
        case "$line" in
            GNOME_KEYRING_CONTROL=* | SSH_AUTH_SOCK=*) export "${line?}" ;;
        esac
    done <<<"$out"
    local alias
    if ! alias="$(dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>&1)"; then
        warn "the Secret Service does not answer: $alias"
        return
    fi
    case "$alias" in
        *'/org/freedesktop/secrets/collection/'*) ;;
        *) warn "the keyring has no default collection" ;;
    esac
}

# Tests that need a display get a private X server (with the X-Resource
# extension, which the window watch asks for owners of windows). It is
# stopped when the command ends. It never resets: an X server resets when
# its last client leaves, and a program that connects meanwhile (the
# launcher started again by its installer once the first one has ended)
# finds no display.
start_display() {
    if ! command -v Xvfb >/dev/null; then
        echo "with-test-session: Xvfb is not installed; the display tests will fail" >&2
        return
    fi
    local fifo="$tmp_session/display"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension X-Resource 3>"$fifo" 2>/dev/null &
    xvfb_pid=$!
    local number
    if read -r -t "$((20 * ${MARLIN_TEST_TIME_FACTOR:-1}))" number <"$fifo" && [ -n "$number" ]; then
        export DISPLAY=":$number"
    else
        echo "with-test-session: Xvfb did not start; the display tests will fail" >&2
    fi
}

tmp_session="$(mktemp -d /tmp/marlin-test-session.XXXXXX)"
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$tmp_session"
}
trap cleanup EXIT

start_keyring
start_display
rc=0
"$@" || rc=$?
exit $rc
