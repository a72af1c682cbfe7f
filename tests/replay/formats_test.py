# SPDX-License-Identifier: Apache-2.0
"""kestrine-replay as other programs read it.

    formats_test.py TOOL DATA_DIR            the formats, stdin, exit statuses
    formats_test.py TOOL DATA_DIR NORVELD    --live --interval JSON lines

The CSV and JSON outputs are read back with Python's own parsers and must
hold the same rows as the TSV output.
"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

TOOL, DATA = sys.argv[1], sys.argv[2]
NG = os.path.join(DATA, "gst-rtcp.pcapng")
PCAP = os.path.join(DATA, "quality-planted.pcap")
failures = []

TITLES = {
    "[Sent]": ["Sender CNAME (SSRC)", "Receiver CNAME (SSRC)", "Fraction", "Total lost", "Jitter", "Loss grade"],
    "[SDES]": ["SSRC", "CNAME", "Name", "E-Mail", "Phone", "Location", "Tool", "Note"],
    "[Totals]": ["", "Packets Sent and Received", "Bytes Sent and Received"],
    "[Directions]": ["", "Packets Sent", "Bytes Sent", "Packets Received", "Bytes Received"],
    "[Quality]": ["Sender SSRC", "Receiver SSRC", "Direction", "Reports", "Fraction %", "Interval loss %",
                  "Cumulative lost", "Jitter ms", "RTT ms", "Est. MOS", "NACK", "PLI", "FIR", "REMB bit/s",
                  "NACKed packets", "TW loss %", "TWCC", "CCFB", "TW received", "TW not received", "Malformed CC",
                  "Peer"],
    "[XR]": ["Sender SSRC", "Receiver SSRC", "Direction", "XR blocks", "Loss rate %", "Discard rate %",
             "Burst density %", "Gap density %", "Burst ms", "Gap ms", "Round trip ms", "End system ms", "R factor",
             "MOS-LQ", "MOS-CQ", "Lost", "Duplicates", "Mean jitter", "RTT ms"],
    "[Events]": ["Time", "Event", "Details"],
    "[Dump]": ["Packet"],
}
TITLES["[Received]"] = TITLES["[Sent]"]
KEYS = {"[Sent]": "sent", "[Received]": "received", "[SDES]": "sdes", "[Totals]": "totals",
        "[Directions]": "directions", "[Quality]": "quality", "[XR]": "xr", "[Events]": "events",
        "[Dump]": "dump"}


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(args, stdin=None):
    return subprocess.run([TOOL] + args, input=stdin, capture_output=True, timeout=60)


def unescape(cell):
    out, i = [], 0
    while i < len(cell):
        if cell[i] == "\\" and i + 1 < len(cell):
            out.append({"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}[cell[i + 1]])
            i += 2
        else:
            out.append(cell[i])
            i += 1
    return "".join(out)


def shown_safely(text):
    """Control characters as the event log shows them."""
    short = {"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"}
    return "".join(short.get(c) or ("\\x%02X" % ord(c) if ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F else c)
                   for c in text)


def tsv_sections(text):
    """The cells as they are shown; [Quality] and [Events] print theirs
    already safe to show, the others escaped."""
    sections, rows, name = {}, None, None
    for line in text.split("\n")[:-1]:
        if line in TITLES:
            name, rows = line, sections.setdefault(line, [])
        elif rows is not None:
            cells = line.split("\t")
            rows.append(cells if name in ("[Quality]", "[Events]") else [unescape(c) for c in cells])
    if "[Dump]" in sections:  # one line of blocks run together
        sections["[Dump]"] = ["".join(r[0] for r in sections["[Dump]"])]
    return sections


def csv_sections(text):
    """Section name record, header record, rows, an empty line between."""
    sections, records = {}, list(csv.reader(io.StringIO(text, newline="")))
    i = 0
    while i < len(records):
        name = records[i]
        check(len(name) == 1 and name[0] in TITLES, f"csv: a section name record, not {name}")
        check(records[i + 1] == TITLES[name[0]], f"csv: the titles of {name[0]}: {records[i + 1]}")
        i += 2
        rows = sections.setdefault(name[0], [])
        while i < len(records) and records[i] != []:
            rows.append(records[i])
            i += 1
        i += 1  # the empty line
    return sections


def key_text(cname, hex_text):
    return f"{cname or ''} ({hex_text})"


def number_text(value):
    return "" if value is None else str(value)


def json_row_as_cells(section, row):
    """The row's named values, turned back into the cells TSV shows."""
    if section in ("[Sent]", "[Received]"):
        check(int(row["sender_ssrc_hex"], 16) == row["sender_ssrc"], f"json: sender SSRC of {row}")
        check(int(row["receiver_ssrc_hex"], 16) == row["receiver_ssrc"], f"json: receiver SSRC of {row}")
        return [key_text(row["sender_cname"], row["sender_ssrc_hex"]),
                key_text(row["receiver_cname"], row["receiver_ssrc_hex"]),
                number_text(row["fraction"]), number_text(row["total_lost"]), number_text(row["jitter"]),
                str(row["loss_grade"])]
    if section == "[SDES]":
        check(int(row["ssrc_hex"], 16) == row["ssrc"], f"json: SSRC of {row}")
        items = ["cname", "name", "email", "phone", "location", "tool", "note"]
        return [row["ssrc_hex"]] + [row[k] or "" for k in items]
    if section == "[Totals]":
        return [row["kind"], str(row["packets"]), str(row["bytes"])]
    if section == "[Directions]":
        return [row["kind"]] + [str(row[k]) for k in
                                ("packets_sent", "bytes_sent", "packets_received", "bytes_received")]
    if section == "[Quality]":
        figures = [("fraction_percent", "%.1f"), ("interval_loss_percent", "%.1f")]
        later = [("jitter_ms", "%.1f"), ("rtt_ms", "%.1f"), ("mos", "%.2f")]
        shown = lambda pairs: ["" if row[k] is None else f % row[k] for k, f in pairs]
        counts = ("transport_wide_feedback", "congestion_control_feedback", "transport_received",
                  "transport_not_received", "malformed_congestion_feedback")
        return ([row["sender_ssrc_hex"], row["receiver_ssrc_hex"], row["direction"], str(row["reports"])] +
                shown(figures) + [number_text(row["cumulative_lost"])] + shown(later) +
                [str(row[k]) for k in ("nack", "pli", "fir")] + [number_text(row["remb_bps"])] +
                [str(row["nacked_packets"])] + shown([("transport_loss_percent", "%.1f")]) +
                [str(row[k]) for k in counts] + [number_text(row["peer"])])
    if section == "[XR]":
        figures = [("loss_rate_percent", "%.1f"), ("discard_rate_percent", "%.1f"), ("burst_density_percent", "%.1f"),
                   ("gap_density_percent", "%.1f"), ("burst_duration_ms", "%.0f"), ("gap_duration_ms", "%.0f"),
                   ("round_trip_delay_ms", "%.0f"), ("end_system_delay_ms", "%.0f"), ("r_factor", "%.0f"),
                   ("mos_lq", "%.1f"), ("mos_cq", "%.1f"), ("summary_lost", "%.0f"), ("summary_duplicates", "%.0f"),
                   ("summary_mean_jitter", "%.0f"), ("rtt_ms", "%.1f")]
        return ([row["sender_ssrc_hex"], row["receiver_ssrc_hex"], row["direction"], str(row["blocks"])] +
                ["" if row[k] is None else f % row[k] for k, f in figures])
    if section == "[Events]":
        return ["%.6f" % row["time"], row["event"], shown_safely(row["details"])]
    return [row["text"]]


def check_formats(args, what):
    tsv = run(args)
    check(tsv.returncode == 0, f"{what}: tsv exit status {tsv.returncode}")
    expected = tsv_sections(tsv.stdout.decode())
    check(len(expected) >= 5, f"{what}: tsv sections {list(expected)}")

    out = run(["--format", "csv"] + args)
    check(out.returncode == 0, f"{what}: csv exit status {out.returncode}")
    text = out.stdout.decode("utf-8")
    check(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), f"{what}: csv lines end in CRLF")
    got = csv_sections(text)
    check(list(got) == list(expected), f"{what}: csv sections {list(got)}")
    for name, rows in expected.items():
        csv_rows = got.get(name, [])
        if name == "[Dump]":
            csv_rows = ["".join(r[0] for r in csv_rows)]
        check(csv_rows == rows, f"{what}: csv rows of {name}")

    out = run(["--format", "json"] + args)
    check(out.returncode == 0, f"{what}: json exit status {out.returncode}")
    document = json.loads(out.stdout.decode("utf-8"))
    check(list(document) == [KEYS[n] for n in expected], f"{what}: json keys {list(document)}")
    for name, rows in expected.items():
        objects = document.get(KEYS[name], [])
        cells = [json_row_as_cells(name, o) for o in objects]
        if name == "[Dump]":
            cells = ["".join(c[0] for c in cells)]
        check(cells == rows, f"{what}: json rows of {name}")
    return document


def check_numbers_are_numbers(document):
    row = document["received"][0]
    for key in ("sender_ssrc", "fraction", "total_lost", "jitter", "loss_grade"):
        check(type(row[key]) is int, f"json: {key} is a number: {row[key]!r}")
    check(type(document["totals"][0]["bytes"]) is int, "json: counters are numbers")
    blockless = [r for r in document["sent"] if r["receiver_ssrc"] == 0]
    check(blockless and all(r["fraction"] is None and r["jitter"] is None for r in blockless),
          "json: an SR without report blocks has null figures")


# --- A capture built here: texts from the network with bytes that are not
# UTF-8 and characters that CSV must quote. Raw IPv4 frames.
def rtcp(pt, count, body):
    return struct.pack("!BBH", 0x80 | count, pt, len(body) // 4) + body


def padded(data):
    return data + b"\0" * (-len(data) % 4)


def datagram(payload):
    udp = struct.pack("!HHHH", 5005, 5007, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     bytes([192, 0, 2, 1]), bytes([192, 0, 2, 2]))
    return ip + udp


def pcap(frames, linktype=101):
    out = struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, linktype)
    for i, frame in enumerate(frames):
        out += struct.pack("<IIII", 1700000000 + i, 0, len(frame), len(frame)) + frame
    return out


CNAME = b'x,"y"\r\nz\xffend'
SSRC = 0x1234ABCD
sr = rtcp(200, 0, struct.pack("!IIIIII", SSRC, 0, 0, 0, 10, 1000))
sdes = rtcp(202, 1, padded(struct.pack("!I", SSRC) + bytes([1, len(CNAME)]) + CNAME + b"\0"))
bye = rtcp(203, 1, padded(struct.pack("!I", SSRC) + bytes([6]) + b"bye\xc3(\x01"))
CRAFTED = pcap([datagram(sr + sdes), datagram(sr + bye)])


def check_network_texts(tmp):
    path = os.path.join(tmp, "texts.pcap")
    with open(path, "wb") as f:
        f.write(CRAFTED)
    shown = CNAME.decode("utf-8", "replace")
    out = run(["--format", "csv", "--quality", path])
    check(out.returncode == 0, f"texts: csv exit status {out.returncode}")
    try:
        sections = csv_sections(out.stdout.decode("utf-8"))
        check([r[1] for r in sections["[SDES]"]] == [shown], f"texts: the CNAME through CSV: {sections['[SDES]']}")
    except (UnicodeDecodeError, KeyError) as e:
        check(False, f"texts: csv is not valid UTF-8 with an [SDES]: {e}")
    out = run(["--format", "json", "--quality", path])
    check(out.returncode == 0, f"texts: json exit status {out.returncode}")
    try:
        document = json.loads(out.stdout.decode("utf-8"))
        check([r["cname"] for r in document["sdes"]] == [shown], f"texts: the CNAME through JSON: {document['sdes']}")
        byes = [e["details"] for e in document["events"] if e["event"] == "bye"]
        check(len(byes) == 1 and "bye\ufffd(\x01" in byes[0], f"texts: the BYE reason through JSON: {byes}")
    except (UnicodeDecodeError, ValueError, KeyError) as e:
        check(False, f"texts: json is not valid UTF-8 JSON with sdes and events: {e}")


# --- Standard input, truncated captures, unreadable input.
def record_ends(data):
    """The offsets where each record of a pcap or pcapng file ends."""
    ends = []
    if data[:4] == b"\x0a\x0d\x0d\x0a":
        at = 0
        while at < len(data):
            at += struct.unpack_from("<I", data, at + 4)[0]
            ends.append(at)
    else:
        at = 24
        while at < len(data):
            at += 16 + struct.unpack_from("<I", data, at + 8)[0]
            ends.append(at)
    return ends


def check_stdin_and_truncation(tmp):
    for capture, extra in ((NG, ["--dump"]), (PCAP, ["--quality"])):
        name = os.path.basename(capture)
        data = open(capture, "rb").read()
        whole = run(extra + [capture])
        piped = run(extra + ["-"], stdin=data)
        check(piped.returncode == 0 and piped.stdout == whole.stdout, f"stdin: {name} read from a pipe")

        # Cut inside the last record: the tables are those of the file up to
        # the record before, read whole.
        ends = record_ends(data)
        check(ends[-1] == len(data), f"truncated: the records of {name} were found")
        cut = os.path.join(tmp, "cut-" + name)
        complete = os.path.join(tmp, "complete-" + name)
        open(cut, "wb").write(data[:ends[-1] - 7])
        open(complete, "wb").write(data[:ends[-2]])
        expected = run(extra + [complete])
        check(expected.returncode == 0, f"truncated: {name} cut between records reads whole")
        for args, stdin, label in ((extra + [cut], None, cut), (extra + ["-"], data[:ends[-1] - 7], "standard input")):
            got = run(args, stdin)
            lines = got.stderr.decode().splitlines()
            check(got.returncode == 3, f"truncated: {label} exits 3, not {got.returncode}")
            check(got.stdout == expected.stdout, f"truncated: {label} prints the tables of its whole records")
            check(len(lines) == 1 and label in lines[0] and "middle of a record" in lines[0],
                  f"truncated: one warning line naming {label}: {lines}")
        got = run(["--format", "json"] + extra + [cut])
        check(got.returncode == 3 and json.loads(got.stdout)["totals"], f"truncated: {name} as JSON")

    for args, stdin, what in ((["--format", "json", os.path.join(tmp, "missing.pcap")], None, "a missing file"),
                              (["--format", "csv", "-"], b"not a capture at all", "stdin not a capture"),
                              (["-"], b"", "empty stdin"),
                              ([os.path.join(DATA)], None, "a directory")):
        got = run(args, stdin)
        check(got.returncode == 1 and got.stdout == b"" and got.stderr != b"",
              f"unreadable: {what} exits 1 ({got.returncode}) with nothing on stdout ({got.stdout[:40]!r})")


def check_bad_usage():
    cases = [["--foo", NG], ["--format", "xml", NG], ["--format"], ["--live"], ["--dump=1", NG], ["-x", NG],
             ["--interval", "1", NG], ["--live", "1", "--interval", "1"], ["--live", "1", "--interval", "0",
                                                                          "--format", "json"], [NG, NG], []]
    for args in cases:
        got = run(args)
        lines = got.stderr.decode().splitlines()
        check(got.returncode == 2 and got.stdout == b"" and len(lines) == 1 and
              lines[0].startswith("kestrine-replay: ") and lines[0].endswith(" (see kestrine-replay --help)"),
              f"usage: {args} gives one line and status 2, not {got.returncode} {lines}")
    got = run(["--help"])
    check(got.returncode == 0 and b"--format" in got.stdout and b"--interval" in got.stdout, "usage: --help")


def check_live_lines(norveld, tmp):
    socket = os.path.join(tmp, "norvel")
    service = subprocess.Popen([norveld, "-r", NG, "--loop", "--speed", "4", "--socket", socket],
                               stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(socket):
                break
            time.sleep(0.1)
        got = run(["--live", "3", "--interval", "1", "--format", "json", "--socket", socket])
        lines = got.stdout.decode().split("\n")
        check(got.returncode == 0, f"live: exit status {got.returncode}: {got.stderr}")
        # Six cycles: lines after the second and the fourth, and at the end. A
        # cycle that overruns by a whole period is skipped, as the window's
        # timer would, so a stalled machine may run one snapshot fewer.
        check(len(lines) in (3, 4) and lines[-1] == "", f"live: one line a second and one at the end: {len(lines) - 1}")
        packets = []
        for line in lines[:-1]:
            document = json.loads(line)
            check(list(document) == ["sent", "received", "sdes", "totals", "directions"], "live: the sections")
            packets.append(document["totals"][1]["packets"])
        check(packets == sorted(packets) and packets[-1] > packets[0], f"live: the RTCP count grows: {packets}")
    finally:
        service.terminate()
        service.wait(timeout=10)


with tempfile.TemporaryDirectory() as tmp:
    if len(sys.argv) > 3:
        check_live_lines(sys.argv[3], tmp)
    else:
        check_numbers_are_numbers(check_formats(["--dump", NG], "gst-rtcp"))
        check_formats(["--quality", PCAP], "quality-planted")
        check_network_texts(tmp)
        check_stdin_and_truncation(tmp)
        check_bad_usage()

sys.exit(1 if failures else 0)
