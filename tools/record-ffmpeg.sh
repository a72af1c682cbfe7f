#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the ffmpeg fixture: ffmpeg in namespace B sends PCMA audio and VP8
# video over RTP with its SRs to GStreamer's rtpbin in namespace A, which
# answers with its receiver reports; about LOSS % of the RTP is dropped on
# the way in to A (dropping it on B's way out would fail ffmpeg's sends).
# RTCP ports only. Needs root (namespaces).
# Usage: tools/record-ffmpeg.sh [OUTPUT] [SECONDS] [LOSS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/tests/data/ffmpeg-gst.pcap"}
seconds=${2:-20}
loss=${3:-10}
source "$here/tools/peers/peers.sh"
trap peers_down EXIT

peers_possible || { echo "record-ffmpeg: cannot create network namespaces here" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "record-ffmpeg: ffmpeg is not installed" >&2; exit 1; }
peers_up
a=$PEERS_ADDR_A b=$PEERS_ADDR_B
ip netns exec "$PEERS_NS_A" nft -f - <<NFT
table inet ffmpegloss {
  chain in {
    type filter hook input priority 0; policy accept;
    ip daddr $a udp dport { 6000, 6002 } numgen random mod 100 < $loss drop
  }
}
NFT
work=$(mktemp -d)
# "any" gives Linux cooked frames, which say whether A sent or received each packet.
ip netns exec "$PEERS_NS_A" tcpdump -q -i any -y LINUX_SLL2 -w "$work/ffmpeg.pcap" \
  'udp port 6001 or udp port 6003 or udp port 7001 or udp port 7003' 2>"$work/tcpdump.log" &
dump=$!
sleep 1
ip netns exec "$PEERS_NS_A" timeout -k 3 -s INT "$seconds" gst-launch-1.0 -e \
  rtpbin name=r sdes='application/x-rtp-source-sdes,cname=(string)"alice@192.0.2.1"' \
  udpsrc port=6001 ! r.recv_rtcp_sink_0 \
  udpsrc port=6000 caps="application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMA,payload=8" ! r.recv_rtp_sink_0 \
  r.send_rtcp_src_0 ! udpsink host="$b" port=7001 sync=false async=false \
  r. ! rtppcmadepay ! fakesink sync=false async=false \
  udpsrc port=6003 ! r.recv_rtcp_sink_1 \
  udpsrc port=6002 caps="application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=96" ! r.recv_rtp_sink_1 \
  r.send_rtcp_src_1 ! udpsink host="$b" port=7003 sync=false async=false \
  r. ! rtpvp8depay ! fakesink sync=false async=false >"$work/a.log" 2>&1 &
PEERS_PIDS+=($!)
ip netns exec "$PEERS_NS_B" timeout -k 3 -s INT $((seconds - 1)) ffmpeg -hide_banner -loglevel warning -re \
  -f lavfi -i sine=frequency=440:sample_rate=8000 -f lavfi -i testsrc=size=320x240:rate=15 \
  -map 0:a -c:a pcm_alaw -ar 8000 -ac 1 -f rtp "rtp://$a:6000?localrtpport=7000&localrtcpport=7001" \
  -map 1:v -c:v libvpx -deadline realtime -b:v 300k -f rtp "rtp://$a:6002?localrtpport=7002&localrtcpport=7003" \
  >"$work/b.log" 2>&1 &
PEERS_PIDS+=($!)
peers_wait
sleep 1
kill -INT "$dump"; wait "$dump" || true
mkdir -p "$(dirname "$out")"
cp "$work/ffmpeg.pcap" "$out"
rm -rf "$work"
echo "record-ffmpeg: wrote $out ($(stat -c %s "$out") bytes)"
