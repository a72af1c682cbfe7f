#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The exporter's command line and its life without a service: a bad option
# is one line and status 2, --help and --version answer, the page is served
# while no service answers, a port in use is status 1, SIGTERM ends it with 0.
#   command_line_test.sh KESTRINE-EXPORTER
set -euo pipefail
exporter=$1
check_prefix=exporter
source "$(dirname "$0")/../e2e/checks.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-exporter-cli.XXXXXX")
first_pid=
cleanup() {
  [ -z "$first_pid" ] || { kill "$first_pid" 2>/dev/null || true; wait "$first_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

status=0
"$exporter" --bogus >"$work/out" 2>"$work/err" || status=$?
check "an unknown option exits 2" test "$status" -eq 2
check "with one line on stderr that points to --help" \
  bash -c '[ "$(wc -l <"$1")" -eq 1 ] && grep -q -- "--help" "$1" && [ ! -s "$2" ]' _ "$work/err" "$work/out"
status=0
"$exporter" --max-streams lots 2>"$work/err" || status=$?
check "a bad value exits 2" test "$status" -eq 2
check "--help prints the usage" bash -c '"$1" --help | head -n 1 | grep -q "^usage: kestrine-exporter"' _ "$exporter"
check "--version prints the version" bash -c '"$1" --version | grep -Eq "^kestrine-exporter [0-9]+\.[0-9]+\.[0-9]+$"' _ "$exporter"

# No service at this socket: the exporter serves anyway and keeps trying.
"$exporter" --listen 127.0.0.1:0 --socket "$work/no-service" 2>"$work/first.log" &
first_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/metrics$|\1|p' "$work/first.log")
  [ -n "$port" ] && break
  kill -0 "$first_pid" 2>/dev/null || break
  sleep 0.1
done
check "it says where it serves" test -n "$port"
if [ -n "$port" ]; then
  page=
  for _ in $(seq 50); do
    page=$(curl -sf "http://127.0.0.1:$port/metrics" || true)
    [ -n "$page" ] && break
    sleep 0.1
  done
  check "without a service the page says the service is down" grep -qx "kestrine_exporter_service_up 0" <<<"$page"
  check "and shows the counters" grep -q '^kestrine_rtcp_packets_total{direction="sent",kind="rtcp"} 0$' <<<"$page"
  check "it says once that no service answers" test "$(grep -c "no capture service answers" "$work/first.log")" -eq 1
  status=0
  timeout -k 2 10 "$exporter" --listen "127.0.0.1:$port" --socket "$work/no-service" 2>"$work/second.log" || status=$?
  check "a port in use exits 1" test "$status" -eq 1
  check "and says so" grep -q "cannot listen on 127.0.0.1:$port" "$work/second.log"
fi
kill -TERM "$first_pid"
status=0
wait "$first_pid" || status=$?
first_pid=
check "SIGTERM ends it with status 0" test "$status" -eq 0

if [ "$failures" -gt 0 ]; then
  cat "$work/first.log"
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
