#!/usr/bin/env bash
# Runs a command among the services the tests need, all private to this run:
# a session D-Bus with an unlocked Secret Service keyring, an X server, and,
# when we are root, a private system bus with an Avahi daemon on loopback.
# Each service that came up is announced to the tests through an environment
# variable (VAZU_TEST_KEYRING, VAZU_TEST_DISPLAY, VAZU_TEST_AVAHI); tests that
# need a missing one skip.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${VAZU_TEST_SERVICES_INSIDE:-}" ]; then
  export VAZU_TEST_SERVICES_INSIDE=1
  if command -v dbus-run-session >/dev/null; then
    exec dbus-run-session -- "$0" "$@"
  fi
  exec "$0" "$@"
fi

work=$(mktemp -d /tmp/vazu-services-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -f "$work/avahi.pid" ] && kill "$(cat "$work/avahi.pid")" 2>/dev/null
  [ -f "$work/sysbus.pid" ] && kill "$(cat "$work/sysbus.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The keyring: a fresh HOME for the daemon, unlocked from standard input.
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p "$work/keyring-home"
  if out=$(echo -n "vazu-test" | HOME="$work/keyring-home" XDG_DATA_HOME="$work/keyring-home/.local/share" \
           gnome-keyring-daemon --unlock --components=secrets 2>"$work/keyring.log"); then
    eval "$(echo "$out" | sed 's/^/export /')" 2>/dev/null || true
    export VAZU_TEST_KEYRING=1
  else
    echo "test-services: no keyring ($(cat "$work/keyring.log"))" >&2
  fi
fi

# An X server for the tests that drive a real window.
if command -v Xvfb >/dev/null; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n" VAZU_TEST_DISPLAY=1
    fi
    break
  done
fi

# Avahi on loopback only, on a system bus of our own (root only).
if [ "$(id -u)" -eq 0 ] && [ -x "$here/start-avahi.sh" ]; then
  if "$here/start-avahi.sh" "$work" >"$work/avahi.log" 2>&1; then
    export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket" VAZU_TEST_AVAHI=1
  else
    echo "test-services: no avahi ($(tail -3 "$work/avahi.log"))" >&2
  fi
fi

"$@"
