#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# The feedback figures of a real stack's capture against tshark's decoding
# of the same packets: for every stream (media sender, feedback sender,
# direction), the NACK packets and the packets their PIDs and bitmasks ask
# for, the PLIs, the FIR entries, the transport-wide feedback packets, the
# packets they report received and those they leave out (statuses not
# received, and sequence numbers between one packet's last and the next
# one's base), and the peer of the stream's latest feedback; the dump holds
# every RTCP packet; the transport-wide loss over the whole capture lies
# within 2 points of the loss the link was given.
#
#   feedback_oracle_test.py KESTRINE_REPLAY CAPTURE PORTS LOSS_PERCENT
#
# PORTS: the comma-separated UDP ports on which RTP and RTCP share a port.
import collections
import json
import subprocess
import sys

from oracle_checks import check, finish


def ssrc(text):
    value = int(text, 16)
    return 0 if value == 0xFFFFFFFF else value  # as the tables read it


def as_list(value):
    return value if isinstance(value, list) else [value]


def find_all(node, key):
    """Every value of `key` anywhere under `node`, in order."""
    if isinstance(node, dict):
        for k, v in node.items():
            if k == key:
                yield from as_list(v)
            else:
                yield from find_all(v, key)
    elif isinstance(node, list):
        for item in node:
            yield from find_all(item, key)


def tshark_streams(capture, ports):
    decode = sum((["-d", f"udp.port=={p},rtp"] for p in ports), [])
    out = subprocess.run(["tshark", "-r", capture, "-n", *decode, "-T", "json", "--no-duplicate-keys", "-Y", "rtcp"],
                         check=True, capture_output=True).stdout
    streams = collections.defaultdict(lambda: collections.Counter())
    peers = {}
    next_seq = {}
    packets = 0
    for frame in json.loads(out):
        layers = frame["_source"]["layers"]
        sent = layers["sll"]["sll.pkttype"] == "4"  # outgoing
        ip = layers["ip"]
        udp = layers["udp"]
        peer = (f"{ip['ip.dst']}:{udp['udp.dstport']}" if sent else f"{ip['ip.src']}:{udp['udp.srcport']}")
        for p in as_list(layers["rtcp"]):
            packets += 1
            pt = p["rtcp.pt"]
            if pt not in ("205", "206"):
                continue
            sender = ssrc(p["rtcp.senderssrc"])

            def count(media, what, n=1):
                key = (media, sender, sent)
                streams[key][what] += n
                peers[key] = peer

            if pt == "205" and p.get("rtcp.rtpfb.fmt") == "1":
                media = ssrc(p["rtcp.mediassrc"])
                count(media, "nack")
                count(media, "nacked_packets",
                      sum(1 + bin(int(b, 16)).count("1") for b in as_list(p["rtcp.rtpfb.nack_blp"])))
            elif pt == "206" and p.get("rtcp.psfb.fmt") == "1":
                count(ssrc(p["rtcp.mediassrc"]), "pli")
            elif pt == "206" and p.get("rtcp.psfb.fmt") == "4":
                for named in find_all(p, "rtcp.psfb.fir.fci.ssrc"):
                    count(ssrc(named), "fir")
            elif pt == "205" and p.get("rtcp.rtpfb.fmt") == "15":
                media = ssrc(p["rtcp.mediassrc"])
                base = int(next(find_all(p, "rtcp.rtpfb.transportcc.baseseq")))
                statuses = int(next(find_all(p, "rtcp.rtpfb.transportcc.statuscount")))
                received = len(list(find_all(p, "rtcp.rtpfb.transportcc.recv_delta")))
                key = (media, sender, sent)
                gap = (base - next_seq[key]) % 65536 if key in next_seq else 0
                gap = gap if gap < 0x4000 else 0
                next_seq[key] = (base + statuses) % 65536
                count(media, "transport_wide_feedback")
                count(media, "transport_received", received)
                count(media, "transport_not_received", statuses - received + gap)
    return streams, peers, packets


def main():
    replay, capture, ports, loss = sys.argv[1], sys.argv[2], sys.argv[3].split(","), float(sys.argv[4])
    expected, peers, packets = tshark_streams(capture, ports)
    document = json.loads(subprocess.run([replay, "--format", "json", "--quality", "--dump", capture],
                                         check=True, capture_output=True).stdout)
    rows = {(r["sender_ssrc"], r["receiver_ssrc"], r["direction"] == "sent"): r for r in document["quality"]}
    check(len(expected) >= 2, f"tshark finds feedback for {len(expected)} streams")
    kinds = ("nack", "nacked_packets", "pli", "fir", "transport_wide_feedback", "transport_received",
             "transport_not_received")
    for key, counts in sorted(expected.items()):
        name = "%X <- %X %s" % (key[0], key[1], "sent" if key[2] else "received")
        row = rows.get(key)
        check(row is not None, f"{name}: a stream")
        if row is None:
            continue
        for kind in kinds:
            check(row[kind] == counts[kind], f"{name}: {kind} {row[kind]}, tshark {counts[kind]}")
        check(row["peer"] == peers[key], f"{name}: peer {row['peer']}, tshark {peers[key]}")
    for kind in ("nack", "pli", "fir", "transport_wide_feedback"):
        check(sum(c[kind] for c in expected.values()) > 0, f"the capture has {kind}")
    check(len(document["dump"]) == min(packets, 10000), f"dump: {len(document['dump'])} blocks, {packets} packets")
    got = sum(r["transport_received"] for r in document["quality"])
    lost = sum(r["transport_not_received"] for r in document["quality"])
    whole = 100.0 * lost / (got + lost) if got + lost else -1
    check(abs(whole - loss) <= 2, f"transport-wide loss {whole:.1f} % within 2 points of the {loss:g} % set")
    finish()


if __name__ == "__main__":
    main()
