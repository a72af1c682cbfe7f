# SPDX-License-Identifier: Apache-2.0
# Reads tshark's field lines for the RTCP frames of a recording (see
# live_peers_test.sh for the field order) and writes, into the directory
# `out`, what the monitor should show for them:
#   counts          "DIRECTION KIND VALUE" lines: RTCP packets and bytes, SR, RR,
#                   SDES and BYE packets, and the RTP packets that senders sent
#                   (the growth of each sender's packet count from SR to SR)
#   rows-sent       the final report-block rows, as "MEDIA-SENDER RECEIVER
#   rows-received   FRACTION TOTAL JITTER" (TAB-separated, SSRCs in upper-case hex)
#   blocks-sent     every report block in order: "SOURCE FRACTION CUMULATIVE
#   blocks-received EXTENDED-HIGHEST-SEQUENCE"
# A frame whose source address is `local` was sent by the host.
# Plain POSIX awk: Debian's default awk is mawk.

function ssrc(text) {
    text = toupper(text)
    sub(/^0X/, "", text)
    sub(/^0+/, "", text)
    return text == "" ? "0" : text
}

# Only the row of an SR without report blocks (fraction -1) shows no values.
function row(dir, first, second, fraction, cumulative, jitter) {
    key = dir SUBSEP first "\t" second
    if (!(key in rows)) order[dir, ++nrows[dir]] = first "\t" second
    rows[key] = (fraction == -1) ? "\t\t" : fraction "\t" cumulative "\t" jitter
}

# What a sender's SR count says it sent since its last SR in that direction:
# the growth, or the whole count after a restart or when it is the first.
function sentSince(dir, sender, count) {
    k = dir SUBSEP sender
    grown = (k in last && count + 0 >= last[k] + 0) ? count - last[k] : count
    last[k] = count
    return grown
}

BEGIN {
    FS = "\t"
    # Every file exists, even for a direction without report blocks.
    printf "" > (out "/blocks-sent"); printf "" > (out "/blocks-received")
    printf "" > (out "/rows-sent"); printf "" > (out "/rows-received")
}

{
    dir = ($1 == local) ? "sent" : "received"
    count[dir, "RTCP"]++
    count[dir, "RTCPBYTES"] += $2 - 8
    npt = split($3, pt, ",")
    split($4, rc, ",")
    split($5, reporter, ",")
    split($6, packets, ",")
    split($7, id, ",")
    split($8, fraction, ",")
    split($9, cumulative, ",")
    split($10, highest, ",")
    split($11, jitter, ",")
    # Report blocks come in the order of their SR and RR packets, which lead a
    # compound packet; SDES chunks reuse the identifier field after them.
    reports = 0; blocks = 0; srs = 0
    for (i = 1; i <= npt; i++) {
        if (pt[i] == 200 || pt[i] == 201) {
            reports++
            me = ssrc(reporter[reports])
            if (pt[i] == 200) {
                count[dir, "SR"]++
                count[dir, "RTP"] += sentSince(dir, me, packets[++srs])
                if (rc[reports] == 0) row(dir, me, "0", -1, -1, 0)
            } else {
                count[dir, "RR"]++
            }
            for (j = 1; j <= rc[reports]; j++) {
                b = ++blocks
                source = ssrc(id[b])
                row(dir, source, me, fraction[b], cumulative[b], jitter[b])
                print source "\t" fraction[b] "\t" cumulative[b] "\t" highest[b] > (out "/blocks-" dir)
            }
        } else if (pt[i] == 202) {
            count[dir, "SDES"]++
        } else if (pt[i] == 203) {
            count[dir, "BYE"]++
        }
    }
}

END {
    split("sent received", dirs, " ")
    split("RTCP RTCPBYTES RTP SR RR SDES BYE", kinds, " ")
    for (d = 1; d <= 2; d++) {
        for (k = 1; k <= 7; k++) print dirs[d], kinds[k], count[dirs[d], kinds[k]] + 0 > (out "/counts")
        for (r = 1; r <= nrows[dirs[d]]; r++)
            print order[dirs[d], r] "\t" rows[dirs[d] SUBSEP order[dirs[d], r]] > (out "/rows-" dirs[d])
    }
}
