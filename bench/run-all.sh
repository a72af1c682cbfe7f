#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Speed and memory at scale: builds Release in build-bench/, runs the test
# suite (the benchmarks only count for a build that passes it), makes the
# synthetic captures once, runs the five benchmarks and prints a summary.
#
#   bench/run-all.sh [--quick] [--skip-tests]
#     --quick       tshark on a 100,000-packet prefix (compared per packet),
#                   3 s per live rate instead of 10
#     --skip-tests  run the benchmarks without the test suite first
# The live benchmark needs root (capture on lo) and sends only to 127.0.0.1;
# the window benchmark runs under xvfb-run. Full logs: build-bench/bench-logs/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRINE_BENCH_BUILD:-$here/build-bench}
jobs=${KESTRINE_JOBS:-2}
quick=0
tests=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --skip-tests) tests=0 ;;
    *) echo "usage: bench/run-all.sh [--quick] [--skip-tests]" >&2; exit 2 ;;
  esac
done

echo "== build (Release) in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRINE_BENCH=ON -DKESTRINE_GUI=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

if [ "$tests" = 1 ]; then
  echo "== test suite"
  if ! ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$build/bench-tests.log" 2>&1; then
    tail -n 30 "$build/bench-tests.log"
    echo "the test suite fails: no benchmark is run (see $build/bench-tests.log)" >&2
    exit 1
  fi
  grep -E "tests passed" "$build/bench-tests.log"
fi

data=$build/bench-data
logs=$build/bench-logs
mkdir -p "$data" "$logs"
gen=$build/bench/rtcpgen
# The files depend only on these numbers; they are made once.
[ -s "$data/rtcp-1m.pcap" ] || "$gen" --count 1000000 --streams 10000 --out "$data/rtcp-1m.pcap"
[ -s "$data/rtcp-100k.pcap" ] || "$gen" --count 100000 --streams 10000 --out "$data/rtcp-100k.pcap"
[ -s "$data/rtcp-hour.pcap" ] || "$gen" --count 1000000 --streams 10000 --duration 3600 --out "$data/rtcp-hour.pcap"

tshark_file=$data/rtcp-1m.pcap
live_seconds=10
if [ "$quick" = 1 ]; then
  tshark_file=$data/rtcp-100k.pcap
  live_seconds=3
fi

echo "== 1. whole replay against libpcap and tshark"
"$build/bench/replay_bench" --capture="$data/rtcp-1m.pcap" --tshark-capture="$tshark_file" | tee "$logs/replay.txt"

echo "== 2. poll cycle per record, 200 rows against 20,000"
"$build/bench/poll_cycle_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true |
  tee "$logs/poll_cycle.txt"

echo "== 3. live path"
if [ "$(id -u)" = 0 ]; then
  "$build/bench/live_bench" --seconds="$live_seconds" | tee "$logs/live.txt"
else
  echo "skipped: capture on lo needs root" | tee "$logs/live.txt"
fi

echo "== 4. the window under Xvfb"
if command -v xvfb-run >/dev/null; then
  timeout 600 xvfb-run -a "$build/bench/window_bench" 2>/dev/null | tee "$logs/window.txt"
else
  echo "skipped: xvfb-run is not installed" | tee "$logs/window.txt"
fi

echo "== 5. memory over an hour of 10,000 streams"
"$build/bench/memory_bench" --capture="$data/rtcp-hour.pcap" | tee "$logs/memory.txt"

# The figures each program printed, in one table.
pick() { grep -hF "$1" "$logs"/*.txt | head -n 1 | cut -c$((${#1} + 2))-; }
echo
echo "== summary ($(nproc) cores, $(date -u +%Y-%m-%d))"
printf '%-34s %s\n' \
  "1. replay / libpcap read loop" "$(pick 'RATIO replay/floor')" \
  "1. tshark / replay" "$(pick 'RATIO tshark/replay')" \
  "1. replay peak memory" "$(pick 'PEAK_RSS replay')" \
  "2. per record, 20,000 / 200 rows" "$(pick 'RATIO record handling 20,000 rows / 200 rows')" \
  "3. live, zero drops up to" "$(pick 'LIVE highest rate with zero drops:')" \
  "4. cycle of 5,000 records" "$(pick 'WINDOW_CYCLE')" \
  "4. sort of 20,000 rows" "$(pick 'WINDOW_SORT')" \
  "4. longest unresponsive time" "$(pick 'WINDOW_BLOCKED longest time the window did not answer:')" \
  "5. core memory after an hour" "$(pick 'MEMORY core')" \
  "5. kestrine-replay memory" "$(pick 'MEMORY kestrine-replay --dump')"
