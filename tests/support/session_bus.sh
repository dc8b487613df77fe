#!/usr/bin/env bash
# session_bus.sh PROGRAM [ARGS...] - runs PROGRAM on a private session bus of its own, so that
# a test can offer a desktop service on it without touching the user's. 77 (skipped) when the
# machine has no dbus-daemon.
set -euo pipefail
command -v dbus-daemon >/dev/null || { echo "no dbus-daemon: skipped"; exit 77; }
address=$(mktemp)
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address" &
daemon=$!
trap 'kill "$daemon" 2>/dev/null; wait "$daemon" 2>/dev/null; rm -f "$address"' EXIT
for _ in $(seq 100); do
  [ -s "$address" ] && break
  kill -0 "$daemon" 2>/dev/null || { echo "dbus-daemon did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$address" ] || { echo "dbus-daemon gave no address" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$address")
export DBUS_SESSION_BUS_ADDRESS QM_TEST_SESSION_BUS=1
"$@"
