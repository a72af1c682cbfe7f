#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Two network namespaces joined by a veth pair, with GStreamer RTP peers in
# them that send one audio and one video session to each other with RTCP in
# both directions. Sourced by the sample recorder and the end-to-end test.
#
# Addresses come from the documentation ranges only; traffic never leaves the
# two namespaces. Call peers_down (also from a trap) to tear everything down.

PEERS_PREFIX=${PEERS_PREFIX:-kst$$}
PEERS_NS_A=${PEERS_PREFIX}a
PEERS_NS_B=${PEERS_PREFIX}b
PEERS_IF_A=${PEERS_PREFIX}va
PEERS_IF_B=${PEERS_PREFIX}vb
PEERS_ADDR_A=192.0.2.1
PEERS_ADDR_B=192.0.2.2
PEERS_ADDR6_A=2001:db8::1
PEERS_ADDR6_B=2001:db8::2
PEERS_PIDS=()

# True when this machine lets us make namespaces and veth links.
peers_possible() {
  local probe=${PEERS_PREFIX}probe
  ip netns add "$probe" 2>/dev/null || return 1
  ip netns del "$probe"
  command -v gst-launch-1.0 >/dev/null || return 1
}

peers_up() {
  ip netns add "$PEERS_NS_A"
  ip netns add "$PEERS_NS_B"
  ip link add "$PEERS_IF_A" type veth peer name "$PEERS_IF_B"
  ip link set "$PEERS_IF_A" netns "$PEERS_NS_A"
  ip link set "$PEERS_IF_B" netns "$PEERS_NS_B"
  ip -n "$PEERS_NS_A" addr add "$PEERS_ADDR_A/24" dev "$PEERS_IF_A"
  ip -n "$PEERS_NS_B" addr add "$PEERS_ADDR_B/24" dev "$PEERS_IF_B"
  ip -n "$PEERS_NS_A" addr add "$PEERS_ADDR6_A/64" dev "$PEERS_IF_A" nodad
  ip -n "$PEERS_NS_B" addr add "$PEERS_ADDR6_B/64" dev "$PEERS_IF_B" nodad
  for ns in "$PEERS_NS_A" "$PEERS_NS_B"; do ip -n "$ns" link set lo up; done
  ip -n "$PEERS_NS_A" link set "$PEERS_IF_A" up
  ip -n "$PEERS_NS_B" link set "$PEERS_IF_B" up
}

# Drops about PERCENT % of the RTP that B sends to A (RTCP untouched), so A's
# receiver reports show the loss. netem where the kernel has it, else nftables.
peers_lossy_b_to_a() {
  local percent=$1
  if ip netns exec "$PEERS_NS_B" tc qdisc add dev "$PEERS_IF_B" root netem loss "${percent}%" 2>/dev/null; then
    PEERS_LOSS_METHOD=netem
    return 0
  fi
  ip netns exec "$PEERS_NS_B" nft -f - <<NFT
table inet peersloss {
  chain out {
    type filter hook output priority 0; policy accept;
    udp dport { 5000, 5002 } numgen random mod 100 < $percent drop
  }
}
NFT
  PEERS_LOSS_METHOD=nftables
}

# One side: sends audio (session 0, RTP 5000 / RTCP 5001) and video (session 1,
# RTP 5002 / RTCP 5003) to the peer and receives the peer's two sessions.
peers_gst_side() {
  local ns=$1 peer=$2 cname=$3 name=$4 seconds=$5 log=$6
  # gst-launch joins its arguments and parses them again: no blanks in here.
  local sdes="application/x-rtp-source-sdes,cname=(string)\"$cname\",name=(string)$name,tool=(string)kestrine-peers"
  # One rtpbin per session, so each depayloader can only meet its own stream.
  # -e turns SIGINT into EOS (and so BYE); -k ends a pipeline that lingers.
  ip netns exec "$ns" timeout -k 3 -s INT "$seconds" gst-launch-1.0 -e \
    rtpbin name=ra rtp-profile=avpf sdes="$sdes" \
    audiotestsrc is-live=true wave=sine ! audioconvert ! audioresample ! opusenc ! rtpopuspay pt=96 ! ra.send_rtp_sink_0 \
    ra.send_rtp_src_0 ! udpsink host="$peer" port=5000 sync=false async=false \
    ra.send_rtcp_src_0 ! udpsink host="$peer" port=5001 sync=false async=false \
    udpsrc port=5001 ! ra.recv_rtcp_sink_0 \
    udpsrc port=5000 caps="application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96" ! ra.recv_rtp_sink_0 \
    ra. ! rtpopusdepay ! fakesink sync=false async=false \
    rtpbin name=rv rtp-profile=avpf sdes="$sdes" \
    videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=15/1 ! videoconvert ! vp8enc deadline=1 ! rtpvp8pay pt=97 ! rv.send_rtp_sink_0 \
    rv.send_rtp_src_0 ! udpsink host="$peer" port=5002 sync=false async=false \
    rv.send_rtcp_src_0 ! udpsink host="$peer" port=5003 sync=false async=false \
    udpsrc port=5003 ! rv.recv_rtcp_sink_0 \
    udpsrc port=5002 caps="application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=97" ! rv.recv_rtp_sink_0 \
    rv. ! rtpvp8depay ! fakesink sync=false async=false \
    >"$log" 2>&1 &
  PEERS_PIDS+=($!)
}

peers_wait() {
  local pid
  for pid in "${PEERS_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PEERS_PIDS=()
}

# Sends SIGNAL to every process left in the two namespaces; true once none
# is left, false if some still are after TENTHS tenths of a second.
peers_end_all() {
  local signal=$1 tenths=$2
  ip netns pids "$PEERS_NS_A" 2>/dev/null | xargs -r kill "-$signal" 2>/dev/null || true
  ip netns pids "$PEERS_NS_B" 2>/dev/null | xargs -r kill "-$signal" 2>/dev/null || true
  while [ -n "$(ip netns pids "$PEERS_NS_A" 2>/dev/null)$(ip netns pids "$PEERS_NS_B" 2>/dev/null)" ]; do
    tenths=$((tenths - 1))
    [ "$tenths" -gt 0 ] || return 1
    sleep 0.1
  done
}

peers_down() {
  local pid
  for pid in "${PEERS_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  PEERS_PIDS=()
  # A namespace deleted with processes in it lives on with them: nothing
  # started in there may outlive the caller.
  peers_end_all TERM 100 || peers_end_all KILL 100 || echo "peers: processes left in $PEERS_NS_A or $PEERS_NS_B" >&2
  ip netns del "$PEERS_NS_A" 2>/dev/null || true
  ip netns del "$PEERS_NS_B" 2>/dev/null || true
}
