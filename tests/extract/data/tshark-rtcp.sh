#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Lists the RTCP that tshark finds in a capture when every UDP port is decoded
# as RTCP: one line per frame with the capture time in microseconds (truncated),
# the direction (1 when the cooked header says outgoing), the UDP payload's
# length and the payload in hex.
#
#   tests/extract/data/tshark-rtcp.sh tests/data/gst-rtcp.pcapng > tests/extract/data/gst-sample.rtcp
set -e
tshark -r "$1" -d 'udp.port==1-65535,rtcp' -Y rtcp -T fields -E separator=' ' \
    -e frame.time_epoch -e sll.pkttype -e udp.length -e udp.payload 2>/dev/null |
awk '{ split($1, t, "."); printf "%s%s %d %d %s\n", t[1], substr(t[2] "000000", 1, 6), ($2 == 4), $3 - 8, $4 }'
