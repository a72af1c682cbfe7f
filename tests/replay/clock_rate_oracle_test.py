#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# The clock rates of a real relay's capture against the rule, from the SRs as
# tshark decodes them: each sender's SRs paired with the one before it (a
# second or more apart) give its pair rates; a sender whose every pair lies
# within 15 % of 8000, 16000, 48000 or 90000 Hz reads as that rate, however
# far off 5 % its pairs are, and its streams then have their jitter in ms and,
# for audio, an estimated MOS. With --far-off, the capture must hold a
# sender whose every pair is more than 5 % off its rate (the relay's PCMA
# leg under loss).
#
#   clock_rate_oracle_test.py KESTRINE_REPLAY CAPTURE [--far-off]
import collections
import json
import re
import subprocess
import sys

MAIN_RATES = (8000, 16000, 48000, 90000)
from oracle_checks import check, finish


def pair_rates(capture):
    out = subprocess.run(["tshark", "-r", capture, "-n", "-d", "udp.port==1-65535,rtcp", "-Y", "rtcp.pt == 200",
                          "-T", "fields", "-e", "rtcp.senderssrc", "-e", "rtcp.timestamp.ntp.msw", "-e",
                          "rtcp.timestamp.ntp.lsw", "-e", "rtcp.timestamp.rtp"],
                         check=True, capture_output=True, text=True).stdout
    srs = collections.defaultdict(list)
    for line in out.splitlines():
        # The SR is the compound's first packet: its fields come first.
        ssrc, msw, lsw, rtp = (field.split(",")[0] for field in line.split("\t"))
        srs[int(ssrc, 16)].append((int(msw) + int(lsw) / 2**32, int(rtp)))
    rates = {}
    for ssrc, sent in srs.items():
        pairs, last = [], None
        for ntp, rtp in sent:
            if last and ntp - last[0] >= 1:
                pairs.append(((rtp - last[1]) % 2**32) / (ntp - last[0]))
            if not last or ntp - last[0] >= 1:
                last = (ntp, rtp)
        rates[ssrc] = pairs
    return rates


def main():
    replay, capture = sys.argv[1], sys.argv[2]
    want_far_off = "--far-off" in sys.argv[3:]
    senders = 0
    document = json.loads(subprocess.run([replay, "--format", "json", "--quality", capture],
                                         check=True, capture_output=True).stdout)
    known = {}
    for event in document["events"]:
        if event["event"] == "clock-rate":
            m = re.fullmatch(r"ssrc ([0-9A-F]+) (\d+) Hz", event["details"])
            if m:
                known[int(m.group(1), 16)] = int(m.group(2))
    far_off = 0
    for ssrc, pairs in sorted(pair_rates(capture).items()):
        if not pairs:
            continue
        for rate in MAIN_RATES:
            if all(abs(p - rate) <= 0.15 * rate for p in pairs):
                senders += 1
                shown = ", ".join("%.0f" % p for p in pairs)
                check(known.get(ssrc) == rate, "%X: pairs %s Hz: read %s, rule %d" % (ssrc, shown, known.get(ssrc), rate))
                if all(abs(p - rate) > 0.05 * rate for p in pairs):
                    far_off += 1
                for row in document["quality"]:
                    if row["sender_ssrc"] == ssrc and row["reports"] > 0:
                        check(row["jitter_ms"] is not None, "%X -> %s: a jitter in ms" % (ssrc, row["receiver_ssrc_hex"]))
                        if rate <= 48000:
                            check(row["mos"] is not None, "%X -> %s: an estimated MOS" % (ssrc, row["receiver_ssrc_hex"]))
    check(senders > 0, f"{senders} senders checked")
    if want_far_off:
        check(far_off > 0, f"{far_off} senders' pairs all more than 5 % off their rate")
    finish()


if __name__ == "__main__":
    main()
