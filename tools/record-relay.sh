#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Records the relay fixture: a call through Debian's rtpengine-daemon, which
# relays in userspace and transcodes, in two private network namespaces.
# GStreamer in A sends Opus to the relay in B (tools/peers/rtpengine_ng.py
# sets the call up) and a second GStreamer in A sends PCMA back through it;
# about LOSS % of the Opus RTP to the relay is dropped, so the relay's PCMA
# leg carries the loss and its SRs advance off 8000 Hz. RTCP ports only.
# Needs root (namespaces). Usage: tools/record-relay.sh [OUTPUT] [SECONDS] [LOSS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$here/tests/data/relay-pcma.pcap"}
seconds=${2:-20}
loss=${3:-10}
source "$here/tools/peers/peers.sh"
trap peers_down EXIT

peers_possible || { echo "record-relay: cannot create network namespaces here" >&2; exit 1; }
command -v rtpengine >/dev/null || { echo "record-relay: rtpengine is not installed" >&2; exit 1; }
peers_up
a=$PEERS_ADDR_A b=$PEERS_ADDR_B
work=$(mktemp -d)
ip netns exec "$PEERS_NS_B" rtpengine --interface="$b" --listen-ng="$b:2223" --foreground --log-stderr --table=-1 \
  --port-min=30000 --port-max=30100 >"$work/rtpengine.log" 2>&1 &
relay=$!  # goes with the namespaces (peers_down)
sleep 1
read -r for_a for_b < <(ip netns exec "$PEERS_NS_A" "$here/tools/peers/rtpengine_ng.py" "$b" 2223 "$a" "$a")
ip netns exec "$PEERS_NS_A" nft -f - <<NFT
table inet relayloss {
  chain out {
    type filter hook output priority 0; policy accept;
    ip daddr $b udp dport $for_a numgen random mod 100 < $loss drop
  }
}
NFT
# "any" gives Linux cooked frames, which say whether A sent or received each packet.
ip netns exec "$PEERS_NS_A" tcpdump -q -i any -y LINUX_SLL2 -w "$work/relay.pcap" 'udp port 5001 or udp port 6001' \
  2>"$work/tcpdump.log" &
dump=$!
sleep 1
# side PORT CNAME ENCODING RELAY_PORT SOURCE... : one endpoint's rtpbin.
side() {
  local port=$1 cname=$2 caps=$3 relay=$4
  shift 4
  ip netns exec "$PEERS_NS_A" timeout -k 3 -s INT "$seconds" gst-launch-1.0 -e rtpbin name=r \
    sdes="application/x-rtp-source-sdes,cname=(string)\"$cname\"" \
    "$@" ! r.send_rtp_sink_0 \
    r.send_rtp_src_0 ! udpsink host="$b" port="$relay" bind-port="$port" sync=false async=false \
    r.send_rtcp_src_0 ! udpsink host="$b" port=$((relay + 1)) bind-port=$((port + 1)) sync=false async=false \
    udpsrc port=$((port + 1)) reuse=true ! r.recv_rtcp_sink_0 \
    udpsrc port="$port" reuse=true caps="$caps" ! r.recv_rtp_sink_0 \
    r. ! fakesink sync=false async=false >"$work/$port.log" 2>&1 &
  PEERS_PIDS+=($!)
}
side 5000 alice@192.0.2.1 "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96" "$for_a" \
  audiotestsrc is-live=true wave=sine ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=96
side 6000 bob@192.0.2.1 "application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMA,payload=8" "$for_b" \
  audiotestsrc is-live=true wave=sine freq=600 ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! \
  alawenc ! rtppcmapay
peers_wait
sleep 1
kill -INT "$dump"; wait "$dump" || true
kill "$relay" 2>/dev/null || true
mkdir -p "$(dirname "$out")"
cp "$work/relay.pcap" "$out"
rm -rf "$work"
echo "record-relay: wrote $out ($(stat -c %s "$out") bytes)"
