#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The exporter under a real Prometheus: norveld replays the committed capture
# in a loop (4 times as fast) on a private socket, two exporters drain it (one
# limited to 3 streams), and a private Prometheus scrapes both every second.
# Its query API must then give what kestrine-replay prints for the same file:
#   - the streams: one series set per report row with figures, named by
#     direction, SSRCs and CNAMEs as the rows' key texts, none for an SR
#     without blocks, each reaching the row's final fraction and total lost
#     (the values stand from a pair's last report of a pass until its first
#     of the next);
#   - the counters: after k whole passes and part of one more, every
#     direction and kind lies between k and k+1 passes of the replay's
#     [Directions] figures, the sums over directions likewise of [Totals];
#   - the service's counts, the exporter's own gauges and the limit.
#
# Usage: prometheus_test.sh EXPORTER NORVELD KESTRINE_REPLAY CAPTURE SOURCE_DIR
# Exits 77 (skipped) where Prometheus is not installed.
set -euo pipefail
exporter=$1
norveld=$2
replay=$3
capture=$4
source_dir=$5

check_prefix=exporter-e2e
source "$source_dir/tests/e2e/checks.sh"
skip() {
  echo "SKIPPED: $*"
  exit 77
}

command -v prometheus >/dev/null || skip "prometheus is not installed (tools/setup.sh installs it)"
for tool in curl jq ss awk; do
  command -v "$tool" >/dev/null || { echo "exporter-e2e: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-exporter-e2e.XXXXXX")
pids=()
cleanup() {
  local status=$?
  local i
  # Newest first: the exporters stop the capture before the service goes.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in norveld.log exporter.log limited.log prometheus.log; do
      [ -s "$work/$log" ] && { echo "---- $log"; tail -n 20 "$work/$log"; }
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# wait_for WHAT SECONDS COMMAND...: polls COMMAND every 0.2 s.
wait_for() {
  local what=$1 fifths=$(($2 * 5))
  shift 2
  while ! "$@" 2>/dev/null; do
    fifths=$((fifths - 1))
    [ "$fifths" -gt 0 ] || { echo "exporter-e2e: gave up waiting for $what" >&2; exit 1; }
    sleep 0.2
  done
}

# What one pass of the file gives, from the replay tool.
"$replay" "$capture" >"$work/replay.txt"
section() { awk -v s="[$1]" '/^\[/ { on = ($0 == s); next } on' "$work/replay.txt"; }
# Rows with figures: direction, sender key, receiver key, fraction, total lost.
{
  section Sent | awk -F'\t' '$3 != "" { print "sent\t" $1 "\t" $2 "\t" $3 "\t" $4 }'
  section Received | awk -F'\t' '$3 != "" { print "received\t" $1 "\t" $2 "\t" $3 "\t" $4 }'
} | sort >"$work/expected-streams"
stream_count=$(wc -l <"$work/expected-streams")
[ "$stream_count" -gt 3 ] || { echo "exporter-e2e: the capture has too few streams for this test" >&2; exit 1; }
# [Directions]: label, packets sent, bytes sent, packets received, bytes received.
pass_records=$(section Totals | awk -F'\t' '$1 == "RTCP" { print $2 }')

"$norveld" -r "$capture" --loop --speed 4 --socket "$work/norvel" 2>"$work/norveld.log" &
pids+=($!)
wait_for "the capture service's socket" 10 test -S "$work/norvel"

# start_exporter NAME ARGS...: starts it on a free port; sets $port.
start_exporter() {
  local name=$1
  shift
  "$exporter" --listen 127.0.0.1:0 --socket "$work/norvel" "$@" 2>"$work/$name.log" &
  pids+=($!)
  wait_for "$name to listen" 10 grep -q "serving http://127.0.0.1:[0-9]*/metrics" "$work/$name.log"
  port=$(sed -n 's|.*serving http://127\.0\.0\.1:\([0-9]*\)/metrics$|\1|p' "$work/$name.log")
}
start_exporter exporter
exporter_pid=${pids[-1]}
exporter_port=$port
start_exporter limited --max-streams 3
limited_port=$port

# A private Prometheus: its own configuration, data and port; it retries
# another port if the one found free is taken before it binds.
cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: kestrine
    static_configs:
      - targets: ['127.0.0.1:$exporter_port']
  - job_name: limited
    static_configs:
      - targets: ['127.0.0.1:$limited_port']
YAML
prometheus_ready() { curl -sf "http://127.0.0.1:$prometheus_port/-/ready" >/dev/null; }
prometheus_port=
for attempt in 1 2 3 4 5; do
  candidate=$((20000 + RANDOM % 40000))
  ss -Htln "sport = :$candidate" | grep -q . && continue
  prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/tsdb" \
    --web.listen-address="127.0.0.1:$candidate" >"$work/prometheus.log" 2>&1 &
  prometheus_pid=$!
  pids+=("$prometheus_pid")
  prometheus_port=$candidate
  for _ in $(seq 150); do
    prometheus_ready && break
    kill -0 "$prometheus_pid" 2>/dev/null || break
    sleep 0.2
  done
  prometheus_ready && break
  kill "$prometheus_pid" 2>/dev/null || true
  wait "$prometheus_pid" 2>/dev/null || true
  prometheus_port=
done
[ -n "$prometheus_port" ] || { echo "exporter-e2e: Prometheus did not start" >&2; tail "$work/prometheus.log" >&2; exit 1; }
say "Prometheus on 127.0.0.1:$prometheus_port scrapes 127.0.0.1:$exporter_port and 127.0.0.1:$limited_port"

# query PROMQL JQ: the instant query's result through the jq filter.
query() {
  curl -sfG "http://127.0.0.1:$prometheus_port/api/v1/query" --data-urlencode "query=$1" |
    jq -r "if .status == \"success\" then .data.result[] | $2 else error(\"query failed\") end"
}
value_of() { query "$1" '.value[1]'; }

# The streams as report rows: direction, "CNAME (SSRC)" twice, fraction, total lost.
stream_rows() {
  query '{job="kestrine",__name__=~"kestrine_stream_(fraction_lost_ratio|cumulative_lost)"}' \
    '[.metric.__name__, .metric.direction, .metric.sender_cname + " (" + .metric.sender_ssrc + ")",
      .metric.receiver_cname + " (" + .metric.receiver_ssrc + ")", .value[1]] | @tsv' |
    awk -F'\t' '{
      key = $2 "\t" $3 "\t" $4
      if ($1 == "kestrine_stream_fraction_lost_ratio") fraction[key] = $5 * 256; else lost[key] = $5
    }
    END { for (key in lost) print key "\t" fraction[key] "\t" lost[key] }' | sort
}
streams_named() {
  [ "$(stream_rows | cut -f1-3)" = "$(cut -f1-3 "$work/expected-streams")" ]
}
wait_for "Prometheus to hold every stream" 60 streams_named
check "the streams are the replay's rows with figures, named as their key texts" streams_named
check "no series for an SR without report blocks" \
  test "$(query 'kestrine_stream_cumulative_lost{receiver_ssrc="0"}' '.value[1]' | wc -l)" -eq 0

# Each stream reaches its row's final figures once per pass.
: >"$work/reached"
all_reached() {
  stream_rows | grep -Fx -f "$work/expected-streams" >>"$work/reached" || true
  [ "$(sort -u "$work/reached" | wc -l)" -eq "$stream_count" ]
}
wait_for "every stream to reach its final figures" 60 all_reached
check "every stream showed its row's fraction and total lost" all_reached

# The counters, all from one query, so from one scrape.
counters_consistent() {
  query '{job="kestrine",__name__=~"kestrine_(rtcp|rtp)_(packets|bytes)_total"}' \
    '[.metric.__name__, .metric.direction, (.metric.kind // "rtp"), .value[1]] | @tsv' >"$work/counters"
  awk -F'\t' -v records="$pass_records" '
    BEGIN { label["rtcp"] = "RTCP"; label["bad"] = "Bad RTCP"; label["sr"] = "SR"; label["rr"] = "RR"
            label["sdes"] = "SDES"; label["bye"] = "BYE"; label["rtp"] = "RTP" }
    FILENAME ~ /replay/ && $0 ~ /^\[/ { part = $0; next }
    FILENAME ~ /replay/ && part == "[Directions]" { for (k in label) if (label[k] == $1) {
        pass["packets", "sent", k] = $2; pass["bytes", "sent", k] = $3
        pass["packets", "received", k] = $4; pass["bytes", "received", k] = $5 } }
    FILENAME ~ /replay/ && part == "[Totals]" { for (k in label) if (label[k] == $1) {
        total["packets", k] = $2; total["bytes", k] = $3 } }
    FILENAME ~ /counters/ {
      unit = ($1 ~ /packets/) ? "packets" : "bytes"
      seen[unit, $2, $3] = $4; sum[unit, $3] += $4
      if ($1 ~ /rtcp_packets/ && $3 == "rtcp") shown += $4
    }
    function within(v, one, what) {
      if (v < whole * one || v > (whole + 1) * one) { print "  " what ": " v " not within " whole " and " whole + 1 " passes of " one; bad++ }
    }
    END {
      whole = int(shown / records)
      if (whole < 1) { print "  less than one pass yet"; exit 1 }
      n = 0
      for (key in pass) { split(key, p, SUBSEP); within(seen[p[1], p[2], p[3]], pass[key], p[1] " " p[2] " " p[3]); n++ }
      for (key in total) { split(key, p, SUBSEP); within(sum[p[1], p[2]], total[key], p[1] " " p[2] " summed"); n++ }
      if (n != 42) { print "  " n " figures compared, not 28 and 14"; bad++ }
      print "  " shown " records: " whole " whole passes of " records
      exit bad > 0
    }' "$work/replay.txt" "$work/counters"
}
records_counted() { value_of 'sum(kestrine_rtcp_packets_total{job="kestrine",kind="rtcp"})'; }
whole_pass_counted() { [ "$(records_counted)" -ge "$pass_records" ]; }
wait_for "a whole pass to be counted" 60 whole_pass_counted
check "each counter lies between whole passes of the replay's figures, as do the sums over directions" counters_consistent

check "the service says it captured at least what the exporter counted" test "$(value_of \
  'kestrine_service_records_captured_total{job="kestrine"} - on() sum(kestrine_rtcp_packets_total{job="kestrine",kind="rtcp"})')" -ge 0
check "the service dropped nothing" test "$(value_of 'kestrine_service_records_dropped_total{job="kestrine"}')" -eq 0
check "the service is up" test "$(value_of 'kestrine_exporter_service_up{job="kestrine"}')" -eq 1
check "the exporter counts $stream_count streams" \
  test "$(value_of 'kestrine_exporter_streams{job="kestrine"}')" -eq "$stream_count"
check "and left none out" test "$(value_of 'kestrine_exporter_streams_omitted_total{job="kestrine"}')" -eq 0
check "the jitter is in seconds once a sender's clock rate is known" \
  test "$(query 'kestrine_stream_jitter_seconds{job="kestrine"} > 0 < 1' '.value[1]' | wc -l)" -gt 0
check "the limited exporter exports 3 streams" \
  test "$(value_of 'count(kestrine_stream_cumulative_lost{job="limited"})')" -eq 3
check "and counts the rest as left out" test "$(value_of 'kestrine_exporter_streams_omitted_total{job="limited"}')" -gt 0
check "Prometheus finds both targets up" test "$(value_of 'sum(up)')" -eq 2

# Every query of the Grafana dashboard runs, with its variables filled in.
dashboard_queries_run() {
  local expr bad=0
  while IFS= read -r expr; do
    expr=${expr//\$instance/.*}
    expr=${expr//\$top/10}
    expr=${expr//\$__rate_interval/5s}
    if ! curl -sfG "http://127.0.0.1:$prometheus_port/api/v1/query" --data-urlencode "query=$expr" |
      jq -e '.status == "success" and (.data.result | length > 0)' >/dev/null; then
      echo "  no result: $expr"
      bad=1
    fi
  done < <(jq -r '.. | .expr? // empty' "$source_dir/packaging/grafana/kestrine.json")
  return "$bad"
}
check "every query of the dashboard gives a result" dashboard_queries_run

kill -TERM "$exporter_pid"
status=0
wait "$exporter_pid" || status=$?
check "SIGTERM ends the exporter with status 0" test "$status" -eq 0
check "the service saw it go" grep -q "disconnected" "$work/norveld.log"

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
