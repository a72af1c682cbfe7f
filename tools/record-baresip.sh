#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the softphone fixture: a baresip call with Opus audio and VP8
# video between two private network namespaces, A calling B directly. About
# LOSS % of B's RTP fails to be sent (nftables rejects it on B's way out, so
# B's sends fail as a softphone's do on a bad link). RTCP alone is kept.
# Needs root (namespaces). Usage: tools/record-baresip.sh [OUTPUT] [SECONDS] [LOSS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/tests/data/baresip-call.pcap"}
seconds=${2:-30}
loss=${3:-10}
source "$here/tools/peers/peers.sh"
trap peers_down EXIT

peers_possible || { echo "record-baresip: cannot create network namespaces here" >&2; exit 1; }
command -v baresip >/dev/null || { echo "record-baresip: baresip is not installed" >&2; exit 1; }
peers_up
a=$PEERS_ADDR_A b=$PEERS_ADDR_B
work=$(mktemp -d)
"$here/tools/peers/baresip_config.sh" "$work/a" alice "$a"
"$here/tools/peers/baresip_config.sh" "$work/b" bob "$b"
# Media alone: RTP's second byte is its marker and a dynamic payload type,
# RTCP's a packet type from 192 to 223.
ip netns exec "$PEERS_NS_B" nft -f - <<NFT
table inet baresiploss {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr $a udp dport != 5060 @th,72,8 & 0x7f >= 96 @th,72,8 & 0x7f < 128 numgen random mod 100 < $loss drop
  }
}
NFT
# "any" gives Linux cooked frames, which say whether A sent or received each packet.
ip netns exec "$PEERS_NS_A" tcpdump -q -i any -y LINUX_SLL2 -w "$work/all.pcap" 'udp and not port 5060' \
  2>"$work/tcpdump.log" &
dump=$!
sleep 1
ip netns exec "$PEERS_NS_B" baresip -f "$work/b" -t $((seconds + 3)) </dev/null >"$work/b.log" 2>&1 &
PEERS_PIDS+=($!)
sleep 1
ip netns exec "$PEERS_NS_A" baresip -f "$work/a" -t "$seconds" -e "/dial sip:bob@$b" </dev/null >"$work/a.log" 2>&1 &
PEERS_PIDS+=($!)
peers_wait
sleep 1
kill -INT "$dump"; wait "$dump" || true
mkdir -p "$(dirname "$out")"
# Decoded as RTCP, RTP reads as a packet type outside 192 to 223.
tshark -r "$work/all.pcap" -n -d 'udp.port==1024-65535,rtcp' -Y 'rtcp.pt >= 192 && rtcp.pt <= 223' -F pcap \
  -w "$out" 2>/dev/null
rm -rf "$work"
echo "record-baresip: wrote $out ($(stat -c %s "$out") bytes)"
