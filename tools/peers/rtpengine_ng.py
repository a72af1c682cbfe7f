#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Sets up a call through rtpengine over its control protocol (bencode over
# UDP): A offers Opus at A_ADDR:5000, B answers PCMA at B_ADDR:6000, and the
# relay transcodes between them. Prints the relay's port for A's media, then
# the one for B's (RTCP on the port after each).
#
#   rtpengine_ng.py RELAY_ADDR NG_PORT A_ADDR B_ADDR
import random, socket, sys

def enc(v):
    if isinstance(v, int): return b"i%de" % v
    if isinstance(v, str): v = v.encode()
    if isinstance(v, bytes): return b"%d:%s" % (len(v), v)
    if isinstance(v, list): return b"l" + b"".join(enc(x) for x in v) + b"e"
    if isinstance(v, dict): return b"d" + b"".join(enc(k) + enc(v[k]) for k in sorted(v)) + b"e"
    raise TypeError(v)

def dec(b, i=0):
    c = b[i:i+1]
    if c == b"i":
        j = b.index(b"e", i); return int(b[i+1:j]), j + 1
    if c == b"l":
        out, i = [], i + 1
        while b[i:i+1] != b"e":
            x, i = dec(b, i); out.append(x)
        return out, i + 1
    if c == b"d":
        out, i = {}, i + 1
        while b[i:i+1] != b"e":
            k, i = dec(b, i); v, i = dec(b, i); out[k.decode()] = v
        return out, i + 1
    j = b.index(b":", i); n = int(b[i:j]); return b[j+1:j+1+n], j + 1 + n

def call(server, message):
    cookie = b"%d" % random.randrange(1 << 30)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(5)
    s.sendto(cookie + b" " + enc(message), server)
    data = s.recv(65535)
    return dec(data[len(cookie) + 1:])[0]

def sdp(addr, port, pt, codec):
    return (f"v=0\r\no=- 1 1 IN IP4 {addr}\r\ns=-\r\nc=IN IP4 {addr}\r\nt=0 0\r\n"
            f"m=audio {port} RTP/AVP {pt}\r\na=rtpmap:{pt} {codec}\r\na=sendrecv\r\n")

def port_of(text):
    for line in text.decode().split("\r\n"):
        if line.startswith("m=audio "): return int(line.split()[1])

if __name__ == "__main__":
    server = (sys.argv[1], int(sys.argv[2])); a, b = sys.argv[3], sys.argv[4]
    offer = call(server, {"command": "offer", "call-id": "kst", "from-tag": "a", "sdp": sdp(a, 5000, 96, "opus/48000/2"),
                          "codec": {"transcode": ["PCMA"]}})
    answer = call(server, {"command": "answer", "call-id": "kst", "from-tag": "a", "to-tag": "b",
                           "sdp": sdp(b, 6000, 8, "PCMA/8000")})
    print(port_of(answer["sdp"]), port_of(offer["sdp"]))  # relay port for A, relay port for B
