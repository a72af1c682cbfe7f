#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# One side of a GStreamer video call as WebRTC-style stacks run it: AVPF
# with reduced-size RTCP, RTP and RTCP on one port (rtcp-mux), transport-wide
# congestion-control feedback, NACKs for lost packets and a key-frame request
# on loss. Two sessions: on PORT the receiver asks for key frames with FIR
# on loss, on PORT + 2 with PLI every 2 s. RTP and RTCP go to the same port
# of each session (rtcp-mux), from a port of their own.
#
#   feedback_peer.py send|receive PEER PORT SECONDS CNAME
#
# The sender sends VP8 with the transport-wide sequence number extension and
# its SRs; the receiver sends only feedback and its few reports. Ends with a
# BYE after SECONDS.
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstVideo", "1.0")
from gi.repository import GLib, Gst, GstVideo  # noqa: E402

TWCC = "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"


def sender(session, peer, port, sdes):
    return (
        f'rtpbin name=b{session} rtp-profile=avpf sdes="{sdes}" '
        f"videotestsrc is-live=true pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! "
        f"vp8enc deadline=1 keyframe-max-dist=2000 ! rtpvp8pay pt=97 auto-header-extension=true ! "
        f'application/x-rtp,extmap-1=(string)"{TWCC}" ! b{session}.send_rtp_sink_0 '
        f"b{session}.send_rtp_src_0 ! funnel name=out{session} ! udpsink name=sink{session} host={peer} port={port} "
        f"sync=false async=false "
        f"b{session}.send_rtcp_src_0 ! out{session}. "
        f'udpsrc name=src{session} port={port} caps="application/x-rtcp" ! b{session}.recv_rtcp_sink_0 '
    )


def receiver(session, peer, port, sdes, keyframe):
    caps = (
        "application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=97,"
        f"rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean){'true' if keyframe == 'fir' else 'false'},"
        f'rtcp-fb-transport-cc=(boolean)true,extmap-1=(string)"{TWCC}"'
    )
    return (
        f'rtpbin name=b{session} rtp-profile=avpf do-retransmission=true sdes="{sdes}" '
        f'udpsrc name=src{session} port={port} caps="{caps}" ! b{session}.recv_rtp_sink_0 '
        f"b{session}.send_rtcp_src_0 ! udpsink name=sink{session} host={peer} port={port} sync=false async=false "
        f"b{session}. ! rtpvp8depay name=depay{session} request-keyframe={'true' if keyframe == 'fir' else 'false'} ! "
        f"fakesink sync=false async=false "
    )


def main():
    role, peer, port, seconds, cname = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
    Gst.init(None)
    sdes = f'application/x-rtp-source-sdes,cname=(string)"{cname}"'
    sessions = [(0, port, "fir"), (1, port + 2, "pli")]
    if role == "send":
        description = "".join(sender(s, peer, p, sdes) for s, p, _ in sessions)
    else:
        description = "".join(receiver(s, peer, p, sdes, k) for s, p, k in sessions)
    pipeline = Gst.parse_launch(description)
    if role != "send":
        for s, _, _ in sessions:
            rtpbin = pipeline.get_by_name(f"b{s}")
            rtpbin.emit("get-internal-session", 0).set_property("rtcp-reduced-size", True)
    pipeline.set_state(Gst.State.PLAYING)
    loop = GLib.MainLoop()

    # On the PLI session the application asks for a key frame every 2 s, as
    # a player does after a stall: a key-unit request without all headers,
    # which the session sends as a PLI.
    def ask_for_key_frame():
        event = GstVideo.video_event_new_upstream_force_key_unit(Gst.CLOCK_TIME_NONE, False, 0)
        pipeline.get_by_name("depay1").send_event(event)
        return True

    if role != "send":
        GLib.timeout_add(2000, ask_for_key_frame)

    def finish():
        pipeline.send_event(Gst.Event.new_eos())  # the BYE
        GLib.timeout_add(500, loop.quit)
        return False

    GLib.timeout_add(int(seconds * 1000), finish)
    loop.run()
    pipeline.set_state(Gst.State.NULL)


if __name__ == "__main__":
    main()
