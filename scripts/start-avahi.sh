#!/usr/bin/env bash
# Starts an Avahi daemon for the DNS-SD tests, private to one test run:
#   - a system bus of its own, listening at unix:path=WORKDIR/system_bus_socket
#     (the machine's real system bus is never touched);
#   - avahi-daemon limited to the loopback interface, so no mDNS traffic
#     leaves the machine, in a mount namespace of its own so that its pid
#     and socket files in /run/avahi-daemon cannot clash with another run.
# Writes WORKDIR/sysbus.pid and WORKDIR/avahi.pid and returns once Avahi is
# running. Needs root (the caller, scripts/test-services.sh, checks).
#
#   scripts/start-avahi.sh WORKDIR
set -euo pipefail

work=${1:?usage: start-avahi.sh WORKDIR}
mkdir -p "$work"
work=$(cd "$work" && pwd)

for tool in dbus-daemon avahi-daemon dbus-send ip; do
  command -v "$tool" >/dev/null || { echo "start-avahi: $tool is missing" >&2; exit 1; }
done

# Multicast on loopback is off by default; mDNS needs it.
ip link set lo multicast on

cat >"$work/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <pidfile>$work/sysbus.pid</pidfile>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/system-bus.conf" --fork
for _ in $(seq 50); do [ -S "$work/system_bus_socket" ] && [ -s "$work/sysbus.pid" ] && break; sleep 0.1; done
[ -S "$work/system_bus_socket" ] || { echo "start-avahi: the private system bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"

cat >"$work/avahi-daemon.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=yes
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000

[wide-area]
enable-wide-area=no

[publish]
publish-hinfo=no
publish-workstation=no
publish-addresses=yes

[reflector]
enable-reflector=no
CONF

avahi_args=(-f "$work/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits --no-proc-title)
if unshare --mount --propagation private true 2>/dev/null; then
  mkdir -p /run/avahi-daemon
  unshare --mount --propagation private sh -c \
    'mount -t tmpfs tmpfs /run/avahi-daemon && exec avahi-daemon "$@"' avahi "${avahi_args[@]}" \
    >"$work/avahi-daemon.log" 2>&1 &
else
  avahi-daemon "${avahi_args[@]}" >"$work/avahi-daemon.log" 2>&1 &
fi
echo $! >"$work/avahi.pid"

# Running means server state 2 (AVAHI_SERVER_RUNNING).
for _ in $(seq 100); do
  if state=$(dbus-send --system --print-reply --dest=org.freedesktop.Avahi / \
               org.freedesktop.Avahi.Server.GetState 2>/dev/null) && echo "$state" | grep -q 'int32 2'; then
    exit 0
  fi
  kill -0 "$(cat "$work/avahi.pid")" 2>/dev/null || break
  sleep 0.1
done
echo "start-avahi: avahi-daemon did not come up" >&2
tail -5 "$work/avahi-daemon.log" >&2 || true
exit 1
