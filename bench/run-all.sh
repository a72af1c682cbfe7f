#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Speed and memory at scale: builds Release in build-bench/, runs the test
# suite (the benchmarks only count for a build that passes it), makes the
# synthetic captures once, runs the benchmarks and prints every figure beside
# its target, with the figure of the tree before the scale work
# (bench/baseline/before.txt) and whether the target is met.
#
#   bench/run-all.sh [--quick] [--skip-tests] [--runs=N]
#     --quick       tshark on a 100,000-packet prefix of each file (compared
#                   per packet), 3 s per live rate instead of 10
#     --skip-tests  build only the benchmarks and run them, without the suite
#     --runs=N      runs of the floor, the replay and tshark each (default 3)
# Every FIGURE line the programs print goes to build-bench/bench-logs/
# figures.txt, the table to build-bench/bench-logs/summary.txt, the full
# output of each benchmark beside them.
# The live benchmark needs root (capture on lo) and sends only to 127.0.0.1;
# the window benchmark runs under xvfb-run.
# The environment may name another build tree (KESTRINE_BENCH_BUILD), another
# place for the captures (KESTRINE_BENCH_DATA) and another file of earlier
# figures (KESTRINE_BENCH_BEFORE). The figures before were taken so, in a
# worktree of c4d643c with this bench/ copied over its own:
#   KESTRINE_BENCH_DATA=<this tree>/build-bench/bench-data KESTRINE_BENCH_BEFORE=/dev/null \
#     bench/run-all.sh --skip-tests
# and its build-bench/bench-logs/figures.txt kept as bench/baseline/before.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTRINE_BENCH_BUILD:-$here/build-bench}
data=${KESTRINE_BENCH_DATA:-$build/bench-data}
before=${KESTRINE_BENCH_BEFORE:-$here/bench/baseline/before.txt}
jobs=${KESTRINE_JOBS:-2}
quick=0
tests=1
runs=3
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --skip-tests) tests=0 ;;
    --runs=*) runs=${arg#--runs=} ;;
    *) echo "usage: bench/run-all.sh [--quick] [--skip-tests] [--runs=N]" >&2; exit 2 ;;
  esac
done
mixes="today sr-heavy rr-heavy rr-random"
benches="rtcpgen kestrine-replay norveld replay_bench poll_cycle_bench live_bench memory_bench window_bench spray_bench"

echo "== build (Release) in $build"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRINE_BENCH=ON -DKESTRINE_GUI=ON >/dev/null
if [ "$tests" = 1 ]; then
  cmake --build "$build" -j"$jobs" >/dev/null
  echo "== test suite"
  if ! ctest --test-dir "$build" -j"$jobs" --output-on-failure >"$build/bench-tests.log" 2>&1; then
    tail -n 30 "$build/bench-tests.log"
    echo "the test suite fails: no benchmark is run (see $build/bench-tests.log)" >&2
    exit 1
  fi
  grep -E "tests passed" "$build/bench-tests.log"
else
  # shellcheck disable=SC2086
  cmake --build "$build" -j"$jobs" --target $benches >/dev/null
fi

logs=$build/bench-logs
mkdir -p "$data" "$logs"
rm -f "$logs"/*.txt
gen=$build/bench/rtcpgen
# The files depend only on these numbers and the generator; they are made once.
for mix in $mixes; do
  [ -s "$data/rtcp-1m-$mix.pcap" ] || "$gen" --mix "$mix" --count 1000000 --streams 10000 --out "$data/rtcp-1m-$mix.pcap"
  [ -s "$data/rtcp-100k-$mix.pcap" ] || "$gen" --mix "$mix" --count 100000 --streams 10000 --out "$data/rtcp-100k-$mix.pcap"
done
[ -s "$data/rtcp-hour.pcap" ] || "$gen" --count 1000000 --streams 10000 --duration 3600 --out "$data/rtcp-hour.pcap"

live_seconds=10
[ "$quick" = 1 ] && live_seconds=3

echo "== 1. whole replay against libpcap and tshark, $runs runs each"
for mix in $mixes; do
  tshark_file=$data/rtcp-1m-$mix.pcap
  [ "$quick" = 1 ] && tshark_file=$data/rtcp-100k-$mix.pcap
  "$build/bench/replay_bench" --capture="$data/rtcp-1m-$mix.pcap" --tshark-capture="$tshark_file" \
    --mix="$mix" --runs="$runs" | tee "$logs/replay-$mix.txt" || true
done

echo "== 2. poll cycle per record at 200, 20,000 and 200,000 rows"
"$build/bench/poll_cycle_bench" | tee "$logs/poll_cycle.txt" || true

echo "== 3. live path and the service's backlog"
if [ "$(id -u)" = 0 ]; then
  "$build/bench/live_bench" --seconds="$live_seconds" | tee "$logs/live.txt" || true
else
  echo "skipped: capture on lo needs root" | tee "$logs/live.txt"
fi

echo "== 4. the window under Xvfb"
if command -v xvfb-run >/dev/null; then
  timeout 900 xvfb-run -a "$build/bench/window_bench" 2>/dev/null | tee "$logs/window.txt" || true
else
  echo "skipped: xvfb-run is not installed" | tee "$logs/window.txt"
fi

echo "== 5. memory over an hour of 10,000 streams"
"$build/bench/memory_bench" --capture="$data/rtcp-hour.pcap" | tee "$logs/memory.txt" || true

echo "== 6. a spray of forged SSRCs"
"$build/bench/spray_bench" --dir "$data" | tee "$logs/spray.txt" || true

echo "== 7. the monitor's fuzz target, 30 s (clang, AddressSanitizer and UBSan as in the tests)"
if command -v clang++ >/dev/null; then
  fuzz_build=$build-fuzz
  corpus=$(mktemp -d)
  if CXX=clang++ cmake -S "$here" -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRINE_FUZZ=ON >/dev/null &&
     cmake --build "$fuzz_build" -j"$jobs" --target fuzz_monitor >/dev/null; then
    { ASAN_OPTIONS=quarantine_size_mb=16 "$fuzz_build/tests/monitor/fuzz_monitor" -max_total_time=30 -timeout=10 -rss_limit_mb=2048 "$corpus" \
        "$here/tests/monitor/fuzz_seeds" 2>&1 || true; } | grep -E '^#[0-9]+[[:space:]]+DONE' | tail -n 1 |
      sed -E 's/.*exec\/s: ([0-9]+).*/FIGURE fuzz.monitor_execs_per_s \1  # inputs a second over 30 s/' | tee "$logs/fuzz.txt" || true
  else
    echo "the fuzz target did not build" | tee "$logs/fuzz.txt"
  fi
  rm -rf "$corpus"
else
  echo "skipped: clang++ is not installed" | tee "$logs/fuzz.txt"
fi

# Every figure as "key value", then the table.
grep -h '^FIGURE ' "$logs"/*.txt | awk '{ print $2, $3 }' >"$logs/figures.txt"

# key | what it is | target ("<= 8", ">= 30", "< 40" or "-")
targets() {
  cat <<'EOF'
replay.today.replay_over_floor|replay / libpcap floor, today (median ratio)|<= 8
replay.sr-heavy.replay_over_floor|replay / libpcap floor, sr-heavy|<= 8
replay.rr-heavy.replay_over_floor|replay / libpcap floor, rr-heavy|<= 8
replay.today.tshark_over_replay|tshark / replay, today (median ratio)|>= 30
replay.sr-heavy.tshark_over_replay|tshark / replay, sr-heavy|>= 30
replay.rr-heavy.tshark_over_replay|tshark / replay, rr-heavy|>= 30
replay.rr-random.replay_over_floor|replay / libpcap floor, rr-random|<= 8
replay.rr-random.tshark_over_replay|tshark / replay, rr-random|>= 30
replay.today.replay_ns|replay ns/packet, today (median)|-
replay.sr-heavy.replay_ns|replay ns/packet, sr-heavy (median)|-
replay.rr-heavy.replay_ns|replay ns/packet, rr-heavy (median)|-
replay.rr-random.replay_ns|replay ns/packet, rr-random (median)|-
replay.today.replay_peak_mib|replay peak RSS MiB, today|-
replay.sr-heavy.replay_peak_mib|replay peak RSS MiB, sr-heavy|-
replay.rr-heavy.replay_peak_mib|replay peak RSS MiB, rr-heavy|-
replay.rr-heavy.tshark_peak_mib|tshark peak RSS MiB, rr-heavy|-
poll.drain_20000_over_200|drain per record, 20,000 / 200 rows|<= 1.5
poll.drain_200000_over_20000|drain per record, 200,000 / 20,000 rows|<= 2
poll.cycle_20000_over_200|whole cycle per record, 20,000 / 200 rows|<= 1.5
poll.cycle_200000_over_20000|whole cycle per record, 200,000 / 20,000|<= 2
poll.drain_200000_over_200|drain per record, 200,000 / 200 rows|<= 2
poll.cycle_200000_over_200|whole cycle per record, 200,000 / 200 rows|<= 2
window.dump_20000_shown_over_hidden|cycle of 20,000, dump shown / hidden|<= 2
window.dump_20000_shown_ms|cycle of 20,000, dump shown, ms (median)|-
window.cycle_5000_median_ms|cycle of 5,000 records, ms (median)|-
window.sort_20000_worst_ms|sort of 20,000 rows, worst ms|-
window.longest_blocked_ms|longest unresponsive time, ms|-
live.backlog.one_client_mib|service MiB, 0.5 s of 300,000/s backlog|< 40
live.backlog.three_clients_mib|the same with three clients|< 40
live.one_client.zero_drops_up_to|live, 1 client: zero drops up to (/s)|>= 300000
live.three_clients.zero_drops_up_to|live, 3 clients: zero drops up to (/s)|>= 200000
memory.second_half_growth_pct|core memory growth, 2nd half hour, %|<= 2
memory.core_peak_mib|core peak RSS over an hour, MiB|-
memory.replay_peak_mib|kestrine-replay peak RSS, hour file, MiB|-
spray.replay_peak_mib|spray: kestrine-replay peak RSS, MiB|< 300
spray.replay_real_streams_right|spray: real streams right in the replay|>= 1000
spray.window_peak_mib|spray: the window's tables and figures, MiB|< 300
spray.window_real_streams_right|spray: real streams right in the window|>= 1000
fuzz.monitor_execs_per_s|fuzz_monitor inputs a second|>= 10000
EOF
}
summary=$logs/summary.txt
{
  echo "== summary ($(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)," \
    "$runs runs, $([ "$quick" = 1 ] && echo quick || echo full))"
  targets | awk -F'|' -v now="$logs/figures.txt" -v before="$before" '
    function load(file, into,   line, f) {
      while ((getline line < file) > 0) { split(line, f, " "); if (f[1] !~ /^#/) into[f[1]] = f[2] }
    }
    function show(v) {
      if (v == "") return "-"
      return (v + 0 >= 1000 || v + 0 <= -1000) ? sprintf("%.0f", v) : sprintf("%.3g", v)
    }
    function met(v, op, t) {
      if (op == "-") return ""
      if (v == "") return "not run"
      if (op == "<=") return (v + 0 <= t + 0) ? "met" : "NOT MET"
      if (op == ">=") return (v + 0 >= t + 0) ? "met" : "NOT MET"
      if (op == "<") return (v + 0 < t + 0) ? "met" : "NOT MET"
      return "?"
    }
    BEGIN { load(now, n); load(before, b)
      printf "%-44s %-10s %10s %10s  %s\n", "figure", "target", "before", "now", "" }
    { split($3, t, " ")
      printf "%-44s %-10s %10s %10s  %s\n", $2, $3, show(b[$1]), show(n[$1]), met(n[$1], t[1], t[2]) }'
} | tee "$summary"
