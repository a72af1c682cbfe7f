#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# norveld as its systemd unit runs it, on a machine where no systemd manager
# can run the unit itself: the unit's ExecStart, as the unit's user, with only
# the unit's two capabilities (ambient, as AmbientCapabilities= hands them
# over), no new privileges, no supplementary groups, and its socket passed in
# by systemd-socket-activate as norveld.socket passes it. Checks that
#   - it captures the RTCP sent on lo and serves it on the passed socket;
#   - once the capture is open it runs as that user with no capability left;
#   - it leaves the socket file to whoever made it.
#
# Usage: confined_service_test.sh UNIT NORVELD KESTRINE_REPLAY
# UNIT is the configured norveld.service; NORVELD the binary to run in place of
# its ExecStart's. Needs root; exits 77 (skipped) where it cannot run.
set -euo pipefail

unit=$1
norveld=$2
replay=$3

check_prefix=confined
source "$(dirname "$0")/checks.sh"
skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "acting as the service's user needs root"
for tool in setpriv systemd-socket-activate; do
  command -v "$tool" >/dev/null || skip "$tool is missing"
done

unit_value() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
exec_start=$(unit_value ExecStart)
user=$(unit_value User)
caps=$(unit_value AmbientCapabilities)
bounding=$(unit_value CapabilityBoundingSet)
check "the unit grants CAP_NET_RAW and CAP_NET_ADMIN and no other" \
  test "$caps|$bounding" = "CAP_NET_RAW CAP_NET_ADMIN|CAP_NET_RAW CAP_NET_ADMIN"
# The unit's own arguments, with this build's binary.
read -r -a args <<<"$exec_start"
args=("$norveld" "${args[@]:1}")
if ! getent passwd "$user" >/dev/null; then
  say "user $user does not exist here (the package makes it): running as nobody instead"
  user=nobody
fi
setpriv_caps=$(tr 'A-Z ' 'a-z,' <<<"${caps//CAP_/+}")

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-confined.XXXXXX")
service_pid=
sender_pid=
cleanup() {
  [ -z "$sender_pid" ] || kill "$sender_pid" 2>/dev/null || true
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

socket="$work/norvel"
systemd-socket-activate --seqpacket -l "$socket" \
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups --nnp \
          --inh-caps="$setpriv_caps" --ambient-caps="$setpriv_caps" --bounding-set=-all,"$setpriv_caps" \
          "${args[@]}" 2>"$work/log" &
service_pid=$!
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
[ -S "$socket" ] || { cat "$work/log"; echo "confined: no socket at $socket" >&2; exit 1; }

# An SR and an SDES with a CNAME of our own, every 100 ms, to 127.0.0.1.
cname=confined@kestrine.e2e
send_rtcp() {
  local sr='\x80\xc8\x00\x06\x4b\x45\x53\x54\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00\x04\x00\x00\x00\x05'
  local sdes='\x81\xca\x00\x07\x4b\x45\x53\x54\x01\x15'
  # A new socket for each: nothing listens, and the port-unreachable answer
  # would fail the next send on the same socket.
  for _ in $(seq 60); do
    printf "$sr$sdes%s\\x00" "$cname" >/dev/udp/127.0.0.1/45011 || true
    sleep 0.1
  done
}
send_rtcp &
sender_pid=$!
"$replay" --live 3 --socket "$socket" >"$work/tables" 2>"$work/replay.log" || true
kill "$sender_pid" 2>/dev/null || true

check "the service serves on the passed socket" grep -q "serving live capture on any on $socket as uid $(id -u "$user")" "$work/log"
check "the capture on lo saw our CNAME" grep -q "$cname" "$work/tables"
status_of() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$service_pid/status"; }
for set in CapEff CapPrm CapInh CapAmb; do
  check "once capturing it holds no capability ($set)" test "$(status_of "$set")" = 0000000000000000
done
check "it runs as $user" test "$(awk '$1 == "Uid:" { print $2 }' "/proc/$service_pid/status")" = "$(id -u "$user")"

kill -TERM "$service_pid"
wait "$service_pid" && stopped=0 || stopped=$?
service_pid=
check "SIGTERM stops it cleanly" test "$stopped" -eq 0
check "the socket file stays with its maker" test -S "$socket"

if [ "$failures" -gt 0 ]; then
  cat "$work/log" "$work/replay.log"
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
