#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Shows that two builds print the same thing: kestrine-replay in tsv, csv and
# json, alone and with --quality, --dump and both, on the test captures and
# on the three rtcpgen mixes; and the exporter's page after the same records,
# replayed by the first build's norveld. Prints a line per output, "same" or
# "DIFFERS", and exits 1 when any differs.
#
#   tools/compare-outputs.sh OLD_BUILD NEW_BUILD [--count N]
#     OLD_BUILD, NEW_BUILD  build trees (tools/setup.sh's build/, say)
#     --count N             compounds in each rtcpgen mix (default 1000000)
# The window's tables are held against the replay tool's by the test
# window_tables (tests/app/window_tables_test.cpp), in the new build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: tools/compare-outputs.sh OLD_BUILD NEW_BUILD [--count N]" >&2; exit 2; }
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
count=1000000
while [ $# -gt 0 ]; do
  case "$1" in
    --count) count=$2; shift 2 ;;
    *) echo "usage: tools/compare-outputs.sh OLD_BUILD NEW_BUILD [--count N]" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d /tmp/kestrine-compare.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -n "${norveld_pid:-}" ] && kill "$norveld_pid" 2>/dev/null || true
  [ -n "${exporter_pid:-}" ] && kill "$exporter_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

captures=("$here"/tests/data/*.pcap "$here"/tests/data/*.pcapng)
for mix in today sr-heavy rr-heavy; do
  "$old/bench/rtcpgen" --mix "$mix" --count "$count" --streams 10000 --out "$work/$mix.pcap" >/dev/null
  chmod 644 "$work/$mix.pcap"
  captures+=("$work/$mix.pcap")
done

status=0
report() {  # NAME OLD_FILE NEW_FILE
  if cmp -s "$2" "$3"; then
    echo "same     $1 ($(wc -c <"$2") bytes)"
  else
    echo "DIFFERS  $1"
    diff "$2" "$3" | head -n 6 | sed 's/^/         /'
    status=1
  fi
}

for capture in "${captures[@]}"; do
  name=$(basename "$capture")
  for format in tsv csv json; do
    for options in "" "--quality" "--dump" "--quality --dump"; do
      # shellcheck disable=SC2086
      "$old/replay/kestrine-replay" --format "$format" $options "$capture" >"$work/old.out" 2>"$work/old.err" || true
      # shellcheck disable=SC2086
      "$new/replay/kestrine-replay" --format "$format" $options "$capture" >"$work/new.out" 2>"$work/new.err" || true
      report "replay $name $format ${options:-(tables)}" "$work/old.out" "$work/new.out"
    done
  done
done

# The exporter's page once the replay is in: the old build's norveld serves
# the file as fast as the exporter reads it, and the page is read once the
# service says the file is done, when two pages a second apart are the same
# (the exporter may still be draining what the service queued for it). The
# count of streams left out adds up over the pages rendered, as many as the
# cycles the drain took, and is held apart.
exporter_page() {  # BUILD CAPTURE OUT
  local socket=$work/norvel port=$((20000 + RANDOM % 20000))
  rm -f "$socket" "$work/norveld.log"
  "$old/driver/norveld" -r "$2" --fast --socket "$socket" >"$work/norveld.log" 2>&1 &
  norveld_pid=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  "$1/exporter/kestrine-exporter" --socket "$socket" --listen "127.0.0.1:$port" >/dev/null 2>&1 &
  exporter_pid=$!
  for _ in $(seq 1200); do grep -q 'replay finished' "$work/norveld.log" && break; sleep 0.1; done
  : >"$3"
  for _ in $(seq 120); do
    sleep 1
    curl -s "http://127.0.0.1:$port/metrics" | grep -v '^kestrine_exporter_streams_omitted_total ' >"$work/page" || true
    [ -s "$work/page" ] && cmp -s "$work/page" "$3" && break
    mv "$work/page" "$3"
  done
  kill "$exporter_pid" "$norveld_pid" 2>/dev/null || true
  wait "$exporter_pid" "$norveld_pid" 2>/dev/null || true
  exporter_pid="" norveld_pid=""
}
for capture in "${captures[@]}"; do
  exporter_page "$old" "$capture" "$work/old.page"
  exporter_page "$new" "$capture" "$work/new.page"
  report "exporter page $(basename "$capture")" "$work/old.page" "$work/new.page"
done
exit $status
