#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Derives the statistics and the final report rows of a capture from what
# tshark decodes of it, by rules written apart from the monitor's code
# (tests/e2e/rtcp_oracle.awk), and compares them with kestrine-replay's output,
# so that a golden text can never just restate the code that printed it.
#   oracle_test.sh KESTRINE-REPLAY CAPTURE
# The capture's frames carry a Linux cooked header: packet type 4 is sent.
set -euo pipefail
replay=$1 capture=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$replay" "$capture" >"$work/replay.txt"
tshark -r "$capture" -d 'udp.port==1-65535,rtcp' -Y rtcp \
  -T fields -E separator=/t -e sll.pkttype -e udp.length -e rtcp.pt -e rtcp.rc -e rtcp.senderssrc \
  -e rtcp.sender.packetcount -e rtcp.ssrc.identifier -e rtcp.ssrc.fraction -e rtcp.ssrc.cum_nr \
  -e rtcp.ssrc.ext_high -e rtcp.ssrc.jitter >"$work/fields.txt" 2>/dev/null
mkdir "$work/oracle"
awk -v local=4 -v out="$work/oracle" -f "$here/../e2e/rtcp_oracle.awk" "$work/fields.txt"

section() { awk -v s="[$1]" '/^\[/ { on = ($0 == s); next } on' "$2"; }
failures=0
# [Directions] columns: label, packets sent, bytes sent, packets received, bytes received.
declare -A label=([RTCP]=RTCP [RTCPBYTES]=RTCP [RTP]=RTP [SR]=SR [RR]=RR [SDES]=SDES [BYE]=BYE)
while read -r dir kind expected; do
  column=$([ "$dir" = sent ] && echo 2 || echo 4)
  [ "$kind" = RTCPBYTES ] && column=$((column + 1))
  shown=$(section Directions "$work/replay.txt" | awk -F'\t' -v l="${label[$kind]}" -v c="$column" '$1 == l { print $c }')
  if [ "$shown" != "$expected" ]; then
    echo "FAIL $dir $kind: replay $shown, tshark $expected"
    failures=$((failures + 1))
  fi
done <"$work/oracle/counts"

# Final report rows by their SSRCs as the key texts end, in the tables' order.
rows() {
  section "$1" "$work/replay.txt" | awk -F'\t' '
    function ssrc(key) { match(key, /\([0-9A-F]*\)$/); return substr(key, RSTART + 1, RLENGTH - 2) }
    { print ssrc($1) "\t" ssrc($2) "\t" $3 "\t" $4 "\t" $5 }'
}
for s in Sent Received; do
  dir=$([ "$s" = Sent ] && echo sent || echo received)
  if ! diff <(rows "$s") "$work/oracle/rows-$dir"; then
    echo "FAIL [$s] rows differ from tshark's last report block of each stream"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -gt 0 ]; then exit 1; fi
echo "the replay agrees with tshark"
