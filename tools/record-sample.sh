#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the sample capture that the demo replays: real GStreamer peers in two
# private network namespaces, one audio and one video session each way, 20 %
# loss on the RTP from B to A, about 30 seconds, RTCP ports only (small file).
# Needs root (namespaces). Usage: tools/record-sample.sh [OUTPUT] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/res/sample/kestrine-sample.pcap"}
seconds=${2:-30}
source "$here/tools/peers/peers.sh"
trap peers_down EXIT

peers_possible || { echo "record-sample: cannot create network namespaces here" >&2; exit 1; }
peers_up
peers_lossy_b_to_a 20
work=$(mktemp -d)
# "any" gives Linux cooked frames, which say whether A sent or received each packet.
ip netns exec "$PEERS_NS_A" tcpdump -q -i any -y LINUX_SLL2 -w "$work/sample.pcap" \
  'udp port 5001 or udp port 5003' 2>"$work/tcpdump.log" &
dump=$!
sleep 1
peers_gst_side "$PEERS_NS_A" "$PEERS_ADDR_B" "alice@192.0.2.1" Alice "$seconds" "$work/a.log"
peers_gst_side "$PEERS_NS_B" "$PEERS_ADDR_A" "bob@192.0.2.2" Bob "$seconds" "$work/b.log"
peers_wait
sleep 2  # let the closing BYE packets arrive
kill -INT "$dump"; wait "$dump" || true
mkdir -p "$(dirname "$out")"
cp "$work/sample.pcap" "$out"
rm -rf "$work"
echo "record-sample: wrote $out ($(stat -c %s "$out") bytes, loss by $PEERS_LOSS_METHOD)"
