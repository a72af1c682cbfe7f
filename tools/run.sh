#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and starts the monitor.
#
# With a capture service already serving this user ($XDG_RUNTIME_DIR/norvel or
# /run/norvel) the monitor uses it. Without one, a private service replays the
# sample capture in a loop on a private socket, so the window fills with data
# at once; it is stopped when the monitor exits.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/setup.sh" "$here/build"

monitor="$here/build/app/kestrine"
service="$here/build/driver/norveld"
sample="$here/res/sample/kestrine-sample.pcap"

if [ -S "${XDG_RUNTIME_DIR:-/nonexistent}/norvel" ] || [ -S /run/norvel ]; then
  exec "$monitor"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-demo.XXXXXX")
chmod 700 "$demo"
service_pid=
monitor_pid=
cleanup() {
  local pid
  for pid in $monitor_pid $service_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

echo "kestrine: no capture service found; replaying $(basename "$sample") on a private socket"
"$service" -r "$sample" --loop --socket "$demo/norvel" 2>"$demo/norveld.log" &
service_pid=$!
for _ in $(seq 50); do
  [ -S "$demo/norvel" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$demo/norveld.log" >&2; exit 1; }
  sleep 0.1
done
XDG_RUNTIME_DIR="$demo" "$monitor" &
monitor_pid=$!
status=0
wait "$monitor_pid" || status=$?
monitor_pid=
exit "$status"
