#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the feedback fixture: a GStreamer video call (tools/peers/
# feedback_peer.py) in two private network namespaces, B sending two VP8
# sessions to A over rtcp-mux with transport-wide sequence numbers, A
# answering with reduced-size RTCP: transport-wide feedback, NACKs, FIRs on
# one session and PLIs on the other. About LOSS % of B's RTP to A is
# dropped. The fixture keeps the RTCP frames alone, as tshark decodes them.
# Needs root (namespaces). Usage: tools/record-feedback.sh [OUTPUT] [SECONDS] [LOSS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/tests/data/gst-feedback.pcap"}
seconds=${2:-12}
loss=${3:-10}
source "$here/tools/peers/peers.sh"
trap peers_down EXIT

peers_possible || { echo "record-feedback: cannot create network namespaces here" >&2; exit 1; }
peers_up
# RTP alone: with rtcp-mux its second byte is the marker and payload type 97.
ip netns exec "$PEERS_NS_B" nft -f - <<NFT
table inet feedbackloss {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr $PEERS_ADDR_A udp dport { 5002, 5004 } @th,72,8 & 0x7f == 97 numgen random mod 100 < $loss drop
  }
}
NFT
work=$(mktemp -d)
# "any" gives Linux cooked frames, which say whether A sent or received each packet.
ip netns exec "$PEERS_NS_A" tcpdump -q -i any -y LINUX_SLL2 -w "$work/all.pcap" 'udp port 5002 or udp port 5004' \
  2>"$work/tcpdump.log" &
dump=$!
sleep 1
ip netns exec "$PEERS_NS_A" "$here/tools/peers/feedback_peer.py" receive "$PEERS_ADDR_B" 5002 "$seconds" alice@192.0.2.1 \
  >"$work/a.log" 2>&1 &
PEERS_PIDS+=($!)
ip netns exec "$PEERS_NS_B" "$here/tools/peers/feedback_peer.py" send "$PEERS_ADDR_A" 5002 "$seconds" bob@192.0.2.2 \
  >"$work/b.log" 2>&1 &
PEERS_PIDS+=($!)
peers_wait
sleep 1
kill -INT "$dump"; wait "$dump" || true
mkdir -p "$(dirname "$out")"
tshark -r "$work/all.pcap" -n -d udp.port==5002,rtp -d udp.port==5004,rtp -Y rtcp -F pcap -w "$out" 2>/dev/null
echo "record-feedback: wrote $out ($(stat -c %s "$out") bytes); B sent" \
  "$(tshark -r "$work/all.pcap" -n -d udp.port==5002,rtp -d udp.port==5004,rtp -Y 'rtp && ip.src == 192.0.2.2' 2>/dev/null | wc -l)" \
  "RTP packets that reached A"
rm -rf "$work"
