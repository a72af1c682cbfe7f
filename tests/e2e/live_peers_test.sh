#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Real RTP peers in two private network namespaces, with about 20 % of the RTP
# from B to A dropped on the way. In A the capture service runs live and the
# headless monitor drains it with real 500 ms poll cycles, while tcpdump
# records the same interface. Then:
#   - the live tables equal the replay tool's tables over the recording (same
#     packets, same counts), unless the service reports dropped records;
#   - every RTCP, SR, RR, SDES and BYE count, the RTP count that SRs state and
#     every final report-block row equal what tshark decodes from the recording;
#   - the SDES table shows the CNAMEs the peers were given;
#   - A's reports about B's streams show about 20 % lost and a growing total
#     lost; B's reports about A's streams show about none.
#   - the replay's quality figures (--quality): each side's senders measured
#     at 48000 Hz (Opus) and 90000 Hz (VP8); the lossy streams' loss over
#     their last interval as tshark's blocks give it, and near 20 %; a round
#     trip for A's streams, whose reports come back to A; an estimated MOS
#     lower for the lossy audio than for the clean audio.
#
# Usage: live_peers_test.sh NORVELD KESTRINE_REPLAY SOURCE_DIR
# Needs root. Exits 77 (skipped) where network namespaces cannot be made.
set -euo pipefail

norveld=$1
replay=$2
source_dir=$3
here=$(cd "$(dirname "$0")" && pwd)

peer_seconds=${KESTRINE_E2E_SECONDS:-20}
loss_percent=20
# The whole-run loss is measured over about a thousand packets; a single
# report's fraction covers a few seconds of one stream, so their mean gets
# more room. A clean link loses nothing, but a fraction of 1/256 is let pass.
# A loss measured over N packets is held to four standard deviations of what
# the link gives over N packets, and at least the points given here.
loss_tolerance=4
fraction_tolerance=6
clean_fraction_max=3
clean_lost_max=3
# A stream's last interval spans a few seconds of packets, fewer than the run
# (the audio's may hold only some 70, where 10 points is about 2.2 deviations
# and fails by chance a few runs in a hundred).
interval_tolerance=10
loss_deviations=4
cname_a=kestrine-e2e-a@192.0.2.1
cname_b=kestrine-e2e-b@192.0.2.2
name_a=Alpha
name_b=Bravo

check_prefix=e2e
source "$(dirname "$0")/checks.sh"
skip() {
  echo "SKIPPED: $*"
  exit 77
}

for tool in ip timeout tcpdump tshark gst-launch-1.0 awk sort; do
  command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root; run as root to include this test"

source "$source_dir/tools/peers/peers.sh"
peers_possible || skip "this machine does not let us create network namespaces"
if ! command -v nft >/dev/null; then
  say "nft is missing: the loss on the link needs netem in the kernel or nftables (package nftables)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrine-e2e.XXXXXX")
pids=()
cleanup() {
  local status=$?
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # Each runs under timeout -k, which kills what it started a few seconds
  # after passing the signal on: the waits end, and nothing outlives the test.
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  peers_down
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in norveld.log tcpdump.log live.log a.log b.log; do
      [ -s "$work/$log" ] && { echo "---- $log"; tail -n 20 "$work/$log"; }
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP  # the namespaces go on a signal too

# wait_for WHAT SECONDS COMMAND...: polls COMMAND every 0.1 s.
wait_for() {
  local what=$1 tenths=$(($2 * 10))
  shift 2
  while ! "$@" 2>/dev/null; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || { echo "e2e: gave up waiting for $what" >&2; exit 1; }
    sleep 0.1
  done
}

peers_up
peers_lossy_b_to_a "$loss_percent"
say "dropping about $loss_percent % of B's RTP to A with $PEERS_LOSS_METHOD"

# Lead time for the monitor to start, the peers, their closing, and a margin.
live_seconds=$((peer_seconds + 10))
bound=$((live_seconds + 60))

# SIGTERM below, not SIGINT: background jobs of a script ignore SIGINT.
ip netns exec "$PEERS_NS_A" timeout -k 5 "$bound" \
  tcpdump -i any -y LINUX_SLL2 -w "$work/recording.pcap" udp 2>"$work/tcpdump.log" &
tcpdump_pid=$!
pids+=("$tcpdump_pid")
ip netns exec "$PEERS_NS_A" timeout -k 5 "$bound" \
  "$norveld" -i any --socket "$work/norvel" -v 2>"$work/norveld.log" &
norveld_pid=$!
pids+=("$norveld_pid")
wait_for "tcpdump to listen" 30 grep -q "listening on" "$work/tcpdump.log"
wait_for "the capture service's socket" 30 test -S "$work/norvel"

ip netns exec "$PEERS_NS_A" timeout -k 5 $((live_seconds + 30)) \
  "$replay" --live "$live_seconds" --socket "$work/norvel" >"$work/live.txt" 2>"$work/live.log" &
live_pid=$!
pids+=("$live_pid")
wait_for "the monitor to connect" 30 grep -q "client connected" "$work/norveld.log"
# The peers may begin only once the service runs the monitor's capture. The
# monitor sends its START when connected and then starts its poll cycles,
# each a sleep until the next beat: seen asleep there, it has had the reply.
monitor_pid=$(pgrep -P "$live_pid")  # timeout's child
in_poll_cycles() { grep -q nanosleep "/proc/$monitor_pid/wchan"; }
wait_for "the monitor's poll cycles (pid ${monitor_pid:-none})" 30 in_poll_cycles

peers_gst_side "$PEERS_NS_A" "$PEERS_ADDR_B" "$cname_a" "$name_a" "$peer_seconds" "$work/a.log"
peers_gst_side "$PEERS_NS_B" "$PEERS_ADDR_A" "$cname_b" "$name_b" "$peer_seconds" "$work/b.log"
peers_wait
say "peers done"

live_status=0
wait "$live_pid" || live_status=$?
# The service logs its statistics every 10 s; one line from after the monitor
# left says whether anything was dropped while it read.
stats_lines() { grep -c "stats:" "$work/norveld.log" || true; }
stats_before=$(stats_lines)
more_stats() { [ "$(stats_lines)" -gt "$stats_before" ]; }
wait_for "the capture service's statistics" 30 more_stats
kill -TERM "$norveld_pid" "$tcpdump_pid" 2>/dev/null || true
wait "$norveld_pid" || true
wait "$tcpdump_pid" || true
pids=()

stats=$(grep "stats:" "$work/norveld.log" | tail -n 1)
service_dropped=$(sed -n 's/.*dropped \([0-9]*\).*/\1/p' <<<"$stats")
kernel_dropped=$(sed -n 's/^\([0-9]*\) packets\{0,1\} dropped by kernel.*/\1/p' "$work/tcpdump.log")
say "service: ${stats#*stats: }"
say "tcpdump: $(grep -E 'captured|received by filter|dropped by kernel' "$work/tcpdump.log" | paste -sd, -)"

# Its stderr holds nothing but the service's counts for it.
check "the live monitor ran to its end (exit $live_status) with no failed read" \
  test "$live_status" -eq 0 -a -z "$(grep -v '^norveld: captured ' "$work/live.log")"
check "the live monitor told the service's counts" \
  grep -Eq '^norveld: captured [0-9]+, queued [0-9]+, dropped [0-9]+, kernel dropped [0-9]+$' "$work/live.log"
check "tcpdump dropped nothing (${kernel_dropped:-?})" test "${kernel_dropped:-1}" -eq 0

"$replay" "$work/recording.pcap" >"$work/file.txt"
"$replay" --quality "$work/recording.pcap" >"$work/quality.txt"

section() {  # section NAME FILE: the lines of one section of the tables
  awk -v s="[$1]" '$0 == s { on = 1; next } /^\[/ { on = 0 } on' "$2"
}
cell() {  # cell SECTION ROW COLUMN FILE (columns from 1)
  section "$1" "$4" | awk -F'\t' -v r="$2" -v c="$3" '$1 == r { print $c; exit }'
}

# Live against the recording. A capture that runs on its own and a second one
# may see two packets of opposite directions in either order, so rows are
# compared as sets: each row's values come from one direction alone.
if [ "${service_dropped:-1}" -eq 0 ]; then
  for s in Totals Directions; do
    check "live [$s] equal the replay's of the recording" \
      cmp -s <(section "$s" "$work/live.txt") <(section "$s" "$work/file.txt")
  done
  for s in Sent Received SDES; do
    check "live [$s] rows equal the replay's of the recording" \
      cmp -s <(section "$s" "$work/live.txt" | sort) <(section "$s" "$work/file.txt" | sort)
  done
else
  say "not comparing live and replay: the service dropped ${service_dropped:-an unknown number of} records"
fi
if [ "$failures" -gt 0 ]; then
  diff <(cat "$work/live.txt") <(cat "$work/file.txt") | head -n 40 || true
fi

# What tshark decodes, with RTCP forced on the two RTCP ports.
tshark -r "$work/recording.pcap" -d udp.port==5001,rtcp -d udp.port==5003,rtcp -Y rtcp \
  -T fields -E separator=/t -e ip.src -e udp.length -e rtcp.pt -e rtcp.rc -e rtcp.senderssrc \
  -e rtcp.sender.packetcount -e rtcp.ssrc.identifier -e rtcp.ssrc.fraction -e rtcp.ssrc.cum_nr \
  -e rtcp.ssrc.ext_high -e rtcp.ssrc.jitter >"$work/fields.txt" 2>"$work/tshark.log"
mkdir "$work/oracle"
awk -v local="$PEERS_ADDR_A" -v out="$work/oracle" -f "$here/rtcp_oracle.awk" "$work/fields.txt"

# [Directions] columns: packets sent, bytes sent, packets received, bytes received.
declare -A label=([RTCP]=RTCP [RTCPBYTES]=RTCP [RTP]=RTP [SR]=SR [RR]=RR [SDES]=SDES [BYE]=BYE)
summary=""
while read -r dir kind expected; do
  column=$([ "$dir" = sent ] && echo 2 || echo 4)
  [ "$kind" = RTCPBYTES ] && column=$((column + 1))
  shown=$(cell Directions "${label[$kind]}" "$column" "$work/live.txt")
  summary+=" $dir-$kind=$shown"
  check "$dir $kind: live $shown, tshark $expected" test "$shown" = "$expected"
done <"$work/oracle/counts"
say "counts:$summary"
bad=$(cell Totals 'Bad RTCP' 2 "$work/live.txt")
check "no bad RTCP ($bad)" test "$bad" = 0

# Final report-block rows, keyed by their SSRCs as the table writes them.
table_rows() {
  section "$1" "$2" | awk -F'\t' '
    function ssrc(key) { match(key, /\([0-9A-F]*\)$/); return substr(key, RSTART + 1, RLENGTH - 2) }
    { print ssrc($1) "\t" ssrc($2) "\t" $3 "\t" $4 "\t" $5 }'
}
for s in Sent Received; do
  dir=$([ "$s" = Sent ] && echo sent || echo received)
  check "live [$s] rows hold the last report block of each pair that tshark decodes" \
    cmp -s <(table_rows "$s" "$work/live.txt" | sort) <(sort "$work/oracle/rows-$dir")
  say "[$s] rows (SSRCs, fraction, total lost, jitter):"
  table_rows "$s" "$work/live.txt" | sed 's/^/e2e:   /'
done

# SDES: each side has two sources (audio and video) with its CNAME and NAME,
# and a row for each. A peer's session can also send RTCP under a further SSRC
# of its own, with the same CNAME (one run showed three of B's, the third
# reporting on one of A's streams): what counts is every SSRC that sent RTCP
# from the side's address.
sources_from() {  # sources_from ADDRESS: the SSRCs that sent SRs or RRs from it
  awk -F'\t' -v a="$1" '$1 == a {
      n = split($5, r, ",")
      for (i = 1; i <= n; i++) { k = toupper(r[i]); if (k != "" && !(k in seen)) { seen[k] = 1; c++ } }
    }
    END { print c + 0 }' "$work/fields.txt"
}
for side in "$cname_a $name_a $PEERS_ADDR_A" "$cname_b $name_b $PEERS_ADDR_B"; do
  read -r cname name address <<<"$side"
  rows=$(section SDES "$work/live.txt" | awk -F'\t' -v c="$cname" -v n="$name" '$2 == c && $3 == n' | wc -l)
  sources=$(sources_from "$address")
  check "[SDES] shows $cname ($name) for each of its $sources sources, at least 2: $rows rows" \
    test "$sources" -ge 2 -a "$rows" -eq "$sources"
done

# Loss, from every report block in the recording (the values each row took).
# A's blocks are about B's streams (lossy), B's about A's (clean). Per stream:
# the loss over the run is the growth of the total lost over the growth of the
# extended highest sequence number; a report's own fraction is taken where its
# interval covered at least 50 packets.
loss_figures() {
  awk -F'\t' '
    { n[$1]++; last_cum[$1] = $3; last_high[$1] = $4
      if (n[$1] == 1) { first_cum[$1] = $3; first_high[$1] = $4; order[++sources] = $1 }
      else {
        if ($3 < prev_cum[$1]) shrank[$1] = 1
        if ($4 - prev_high[$1] >= 50) { fsum += $2 * 100 / 256; fcount++ }
      }
      if ($2 > max_fraction) max_fraction = $2
      prev_cum[$1] = $3; prev_high[$1] = $4; series[$1] = series[$1] " " $3 "/" $2 }
    END {
      for (i = 1; i <= sources; i++) {
        s = order[i]; lost += last_cum[s] - first_cum[s]; expected += last_high[s] - first_high[s]
        grows = (n[s] >= 2 && !shrank[s] && last_cum[s] > first_cum[s] && last_cum[s] > 0) ? 1 : 0
        printf "stream %s reports %d total/fraction:%s grows %d last_total %d\n", s, n[s], series[s], grows, last_cum[s]
      }
      printf "streams %d\n", sources
      printf "run_loss %.2f\n", (expected > 0 ? lost * 100 / expected : -1)
      printf "run_packets %d\n", expected
      printf "mean_fraction %.2f\n", (fcount > 0 ? fsum / fcount : -1)
      printf "fraction_reports %d\n", fcount
      printf "max_fraction %d\n", max_fraction
    }' "$1"
}
figure() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
# loss_room N FLOOR: the room around the link's loss for a loss measured over N packets.
loss_room() {
  awk -v n="$1" -v p="$loss_percent" -v floor="$2" -v k="$loss_deviations" \
    'BEGIN { r = (n > 0) ? k * sqrt(p * (100 - p) / n) : floor; printf "%.1f", (r > floor ? r : floor) }'
}
within() { awk -v x="$1" -v c="$2" -v t="$3" 'BEGIN { exit !(x >= c - t && x <= c + t) }'; }

lossy=$(loss_figures "$work/oracle/blocks-sent")
clean=$(loss_figures "$work/oracle/blocks-received")
say "lossy direction (A's reports about B's streams):"
sed 's/^/e2e:   /' <<<"$lossy"
say "clean direction (B's reports about A's streams):"
sed 's/^/e2e:   /' <<<"$clean"

check "A reported on B's 2 streams" test "$(figure streams "$lossy")" -eq 2
run_loss=$(figure run_loss "$lossy")
run_packets=$(figure run_packets "$lossy")
room=$(loss_room "${run_packets:-0}" "$loss_tolerance")
check "loss over the run $run_loss % within $room points of $loss_percent % (${run_packets:-no} packets)" \
  within "$run_loss" "$loss_percent" "$room"
mean_fraction=$(figure mean_fraction "$lossy")
check "mean fraction lost $mean_fraction % (Fraction/256x100 over $(figure fraction_reports "$lossy") reports)" \
  within "$mean_fraction" "$loss_percent" "$fraction_tolerance"
check "the total lost of each lossy stream grows" test "$(grep -c 'grows 1' <<<"$lossy")" -eq 2
check "B reported on A's 2 streams" test "$(figure streams "$clean")" -eq 2
clean_lost=$(awk '{ for (i = 1; i < NF; i++) if ($i == "last_total") print $(i + 1) }' <<<"$clean" | sort -n | tail -n 1)
check "clean direction: fractions at most $clean_fraction_max/256, totals at most $clean_lost_max" \
  test "$(figure max_fraction "$clean")" -le "$clean_fraction_max" -a "${clean_lost:-0}" -le "$clean_lost_max"

# Quality figures. [Quality] columns: sender, receiver, direction, reports,
# fraction %, interval loss %, cumulative lost, jitter ms, RTT ms, MOS, NACK,
# PLI, FIR, REMB. Each sender here has one receiver, so its row is its stream.
say "[Quality] rows:"
section Quality "$work/quality.txt" | sed 's/^/e2e:   /'
ssrcs_of() {  # ssrcs_of CNAME: the sources the SDES table gives that CNAME
  section SDES "$work/file.txt" | awk -F'\t' -v c="$1" '$2 == c { print $1 }'
}
rate_of() {  # rate_of SSRC: the last clock rate the events give it
  section Events "$work/quality.txt" |
    awk -F'\t' -v s="$1" '$2 == "clock-rate" { split($3, w, " "); if (w[2] == s) r = w[3] } END { print r }'
}
quality() {  # quality SENDER COLUMN (from 1)
  section Quality "$work/quality.txt" | awk -F'\t' -v s="$1" -v c="$2" '$1 == s { print $c; exit }'
}
above() { awk -v x="$1" -v y="$2" 'BEGIN { exit !(x != "" && y != "" && x + 0 > y + 0) }'; }
# The loss between each lossy stream's last two reports, from tshark's blocks,
# and the packets that interval expected.
last_interval_loss() {
  awk -F'\t' -v s="$1" '$1 == s { pc = c; ph = h; c = $3; h = $4; n++ }
    END { if (n >= 2 && h - ph > 0) { l = c - pc; if (l < 0) l = 0; x = 100 * l / (h - ph); printf "%.1f %d", (x > 100 ? 100 : x), h - ph } }' \
    "$work/oracle/blocks-sent"
}
audio_a="" audio_b=""
for side in a b; do
  cname_var=cname_$side
  rates=""
  for ssrc in $(ssrcs_of "${!cname_var}"); do
    rate=$(rate_of "$ssrc")
    # A peer's session sometimes reports under a further SSRC of the same
    # CNAME that sends no media: it has no sender's figures to check. The
    # two senders' rates are checked below, so none of them goes unseen.
    if [ -z "$rate" ]; then
      say "side $side: $ssrc sent no SR, so it has no sender's figures"
      continue
    fi
    rates+="$rate "
    [ "$rate" = 48000 ] && printf -v "audio_$side" '%s' "$ssrc"
    check "side $side: $ssrc shows a jitter in ms ($(quality "$ssrc" 8))" test -n "$(quality "$ssrc" 8)"
    if [ "$side" = a ]; then
      check "side a: $ssrc's reports come back with a round trip ($(quality "$ssrc" 9) ms)" above "$(quality "$ssrc" 9)" 0
    else
      shown=$(quality "$ssrc" 6)
      read -r expected interval_packets <<<"$(last_interval_loss "$ssrc")"
      check "lossy $ssrc: interval loss $shown %, tshark's last two blocks ${expected:-none} %" \
        awk -v x="$shown" -v y="$expected" 'BEGIN { exit !(x != "" && y != "" && x - y <= 0.1 && y - x <= 0.1) }'
      room=$(loss_room "${interval_packets:-0}" "$interval_tolerance")
      check "lossy $ssrc: interval loss $shown % within $room points of $loss_percent % (${interval_packets:-no} packets)" \
        within "${shown:-999}" "$loss_percent" "$room"
    fi
  done
  check "side $side's senders measured at 48000 and 90000 Hz: $rates" \
    test "$(printf '%s\n' $rates | sort -n | paste -sd' ')" = "48000 90000"
done
mos_clean=$(quality "$audio_a" 10) mos_lossy=$(quality "$audio_b" 10)
check "estimated MOS of the lossy audio ($mos_lossy) below the clean audio's ($mos_clean)" above "$mos_clean" "$mos_lossy"

if [ "$failures" -gt 0 ]; then
  say "$failures checks failed"
  exit 1
fi
say "all checks passed"
