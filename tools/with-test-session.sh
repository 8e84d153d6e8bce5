#!/usr/bin/env bash
# Runs a command with a temporary home and XDG folders, inside a private
# D-Bus session that has an unlocked gnome-keyring (the Secret Service),
# so tests never touch the real user's files or keyring.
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
# Inside the D-Bus session: create and unlock a keyring with an empty password.
if command -v gnome-keyring-daemon >/dev/null; then
    eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
    export MARLIN_SECRET_SERVICE=1
fi
exec "$@"
