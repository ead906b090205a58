#!/usr/bin/env python3
"""Runs a command beside real feed servers on loopback addresses of this
machine, and stops them afterwards whatever the command did.

  feed_bed.py WORKDIR -- COMMAND...

A DNS server (dnsmasq) serves the TXT records of every test case under
feed.test and the address of the image host, image.feed.test; HTTPS servers
there serve the image with certificates of a test authority of ours (one the
command is told about, and a second nobody trusts); beside them a server that
accepts and never answers, and a DNS address that swallows every query. The
command learns the addresses from the environment: NEXIL_FEED_DNS,
NEXIL_FEED_SILENT_DNS, NEXIL_FEED_CA (the trusted authority, PEM),
NEXIL_FEED_QUERY_LOG (dnsmasq's query log), NEXIL_FEED_SERVED_LOG (the path
of every image the HTTPS servers served in full, a line each, and "silent:
accepted" for each connection the silent server took) and
NEXIL_FEED_RESOLV (a resolver configuration naming the DNS server, for winrun
--resolv); in its arguments @DNS@, @SILENT_DNS@, @CA@, @QUERY_LOG@,
@SERVED_LOG@ and @RESOLV@ stand for them.

The cases "game" and "gamenoimage" are the documents the overlay shows in the
stand-in game: a line, two friend links and PATTERN (pattern.png), or the same
without an image.
"""
import base64
import http.server
import json
import os
import random
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import zlib


def png(width, height, rgb):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    row = b"\x00" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(work, name):
    key, crt = os.path.join(work, name + ".key"), os.path.join(work, name + ".pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "2",
            "-subj", "/CN=Nexil feed test " + name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, crt


IMAGE_HOST = "image.feed.test"


def make_server_cert(work, name, authority, host, ip):
    key, csr, crt = (os.path.join(work, name + ext) for ext in (".key", ".csr", ".pem"))
    ext = os.path.join(work, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:%s,IP:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n" % (host, ip))
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + host)
    openssl("x509", "-req", "-in", csr, "-CA", authority[1], "-CAkey", authority[0], "-CAcreateserial",
            "-out", crt, "-days", "2", "-extfile", ext)
    return key, crt


def png_cells(cell, columns, colours):
    """A picture of cell x cell squares, `columns` a row, one colour each."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = [colours[i:i + columns] for i in range(0, len(colours), columns)]
    raw = b"".join((b"\x00" + b"".join(bytes(c) * cell for c in row)) * cell for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", cell * columns, cell * len(rows), 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


IMAGE = png(16, 8, (200, 30, 40))
# 128x64: two rows of four 32-pixel squares in colours no overlay control has.
PATTERN_CELL, PATTERN_COLUMNS = 32, 4
PATTERN_COLOURS = [(250, 20, 200), (20, 220, 60), (30, 60, 240), (250, 230, 10),
                   (10, 230, 230), (240, 120, 10), (130, 20, 220), (200, 30, 40)]
PATTERN = png_cells(PATTERN_CELL, PATTERN_COLUMNS, PATTERN_COLOURS)
SERVED_LOG = None
BIG_IMAGE = 5 * 1024 * 1024


class ImageHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/to-file"):
            self.send_response(302)
            self.send_header("Location", "file:///etc/hostname")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/to-image"):
            self.send_response(302)
            self.send_header("Location", "/image.png")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/big-unsized.png"):
            # No length announced and no end for half a minute: only the
            # client's own byte limit ends it early.
            self.send_response(200)
            self.end_headers()
            chunk = IMAGE + b"\0" * (65536 - len(IMAGE))
            end = time.monotonic() + 30
            try:
                while time.monotonic() < end:
                    self.wfile.write(chunk)
                    time.sleep(0.01)
            except OSError:
                pass
            return
        if self.path.startswith("/big.png"):
            self.send_response(200)
            self.send_header("Content-Length", str(BIG_IMAGE))
            self.end_headers()
            chunk = IMAGE + b"\0" * (65536 - len(IMAGE))
            try:
                for _ in range(BIG_IMAGE // 65536):
                    self.wfile.write(chunk)
            except OSError:
                pass
            return
        body = PATTERN if self.path.startswith("/pattern.png") else IMAGE
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        if SERVED_LOG:
            with open(SERVED_LOG, "a") as f:
                f.write(self.path + "\n")


def https_server(ip, cert):
    server = http.server.ThreadingHTTPServer((ip, 0), ImageHandler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert[1], cert[0])
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def silent_server(ip):
    """Accepts connections and never sends a byte."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((ip, 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            try:
                held.append(listener.accept()[0])
            except OSError:
                return
            if SERVED_LOG:
                with open(SERVED_LOG, "a") as f:
                    f.write("silent: accepted\n")
    threading.Thread(target=accept, daemon=True).start()
    return listener


def swallowing_dns(ip):
    """Receives every DNS query on port 53 and answers none."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((ip, 53))

    def drain():
        while True:
            try:
                sock.recv(4096)
            except OSError:
                return
    threading.Thread(target=drain, daemon=True).start()
    return sock


def records_for(document, pieces):
    """The document as Base64 cut into `pieces` strings."""
    text = base64.b64encode(json.dumps(document).encode()).decode()
    size = -(-len(text) // pieces)
    return [text[i:i + size] for i in range(0, len(text), size)]


def txt_lines(domain, strings_per_record):
    lines = []
    for index, strings in enumerate(strings_per_record, 1):
        quoted = ",".join('"%s"' % s for s in strings)
        lines.append("txt-record=donateConfig_%d.%s.feed.test,%s" % (index, domain, quoted))
    return lines


def game_document(image):
    """What the stand-in game's overlay shows (game_feed_pictures.py knows it too)."""
    document = {"announcement": "Feed bed says: line 0123456789 of the game" if image else
                "Feed bed says: no image today, 42",
                "friends": [{"name": "First friend", "url": "https://first.feed.test/"},
                            {"name": "Second", "url": "https://second.feed.test/b"}]}
    if image:
        document["donateImage"] = image
    return document


def zone(urls):
    full = {"announcement": "Three records, joined", "donateImage": urls["good"] + "/image.png",
            "friends": [{"name": "First friend", "url": "https://first.example"},
                        {"name": "Second", "url": "https://second.example"}]}
    cases = {
        "three": [[s] for s in records_for(full, 3)],
        "twostrings": [[records_for(full, 2)[0]], [records_for(full, 2)[1], "x"]],
        "nofriends": [[s] for s in records_for({"announcement": "no friends",
                                                 "donateImage": urls["good"] + "/image.png"}, 1)],
        "noimage": [[s] for s in records_for({"announcement": "no image", "friends": full["friends"]}, 1)],
        "badca": [[s] for s in records_for({"announcement": "a", "donateImage": urls["badca"] + "/image.png"}, 1)],
        "wronghost": [[s] for s in records_for({"announcement": "a",
                                                 "donateImage": urls["wronghost"] + "/image.png"}, 1)],
        "bigimage": [[s] for s in records_for({"announcement": "a", "donateImage": urls["good"] + "/big.png"}, 1)],
        "bigunsized": [[s] for s in records_for({"announcement": "a",
                                                  "donateImage": urls["good"] + "/big-unsized.png"}, 1)],
        "silent": [[s] for s in records_for({"announcement": "a", "donateImage": urls["silent"] + "/image.png"}, 1)],
        "tofile": [[s] for s in records_for({"announcement": "a", "donateImage": urls["good"] + "/to-file"}, 1)],
        "fileurl": [[s] for s in records_for({"announcement": "a", "donateImage": "file:///etc/hostname"}, 1)],
        "redirect": [[s] for s in records_for({"announcement": "a", "donateImage": urls["good"] + "/to-image"}, 1)],
        "game": [[s] for s in records_for(game_document(urls["good"] + "/pattern.png"), 2)],
        "gamenoimage": [[s] for s in records_for(game_document(None), 1)],
        "toomany": [["QUFB"]] * 65,
        "toobig": [["QUFB" * 62]] * 40,
    }
    # Padding: a document of 3n+1 bytes ends in "==", the unpadded case drops it.
    doc = {"announcement": "pad"}
    while len(json.dumps(doc).encode()) % 3 != 1:
        doc["announcement"] += "d"
    padded = base64.b64encode(json.dumps(doc).encode()).decode()
    assert padded.endswith("==")
    cases["padded"] = [[padded]]
    cases["unpadded"] = [[padded.rstrip("=")]]
    lines = []
    for name, records in cases.items():
        lines += txt_lines(name, records)
    return lines


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    work, command = os.path.abspath(sys.argv[1]), sys.argv[3:]
    os.makedirs(work, exist_ok=True)
    # Addresses of our own in 127/8, so parallel runs on the machine do not meet.
    base = "127.%d.%d" % (random.randint(64, 250), random.randint(1, 250))
    dns_ip, web_ip, silent_dns_ip = base + ".1", base + ".2", base + ".3"
    trusted = make_authority(work, "trusted-ca")
    untrusted = make_authority(work, "untrusted-ca")
    servers = {
        "good": https_server(web_ip, make_server_cert(work, "good", trusted, IMAGE_HOST, web_ip)),
        "badca": https_server(web_ip, make_server_cert(work, "badca", untrusted, IMAGE_HOST, web_ip)),
        "wronghost": https_server(web_ip, make_server_cert(work, "wronghost", trusted, "other.feed.test",
                                                           base + ".99")),
    }
    # Every image address names the host, as a real document would: the
    # client resolves it through the system's resolver and checks the name.
    urls = {k: "https://%s:%d" % (IMAGE_HOST, s.server_address[1]) for k, s in servers.items()}
    silent = silent_server(web_ip)
    urls["silent"] = "https://%s:%d" % (IMAGE_HOST, silent.getsockname()[1])
    swallow = swallowing_dns(silent_dns_ip)

    conf, log = os.path.join(work, "dnsmasq.conf"), os.path.join(work, "queries.log")
    global SERVED_LOG
    SERVED_LOG = os.path.join(work, "served.log")
    for old in (log, SERVED_LOG):
        if os.path.exists(old):
            os.remove(old)
    with open(conf, "w") as f:
        f.write("\n".join(["port=53", "listen-address=" + dns_ip, "bind-interfaces", "no-resolv", "no-hosts",
                           "local=/feed.test/", "address=/%s/%s" % (IMAGE_HOST, web_ip), "log-queries",
                           "log-facility=" + log] + zone(urls)) + "\n")
    resolv = os.path.join(work, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver %s\noptions timeout:1 attempts:1\n" % dns_ip)
    dnsmasq = subprocess.Popen(["dnsmasq", "--keep-in-foreground", "--conf-file=" + conf, "--pid-file=",
                                "--user=root", "--group=root"])
    rc = 1
    try:
        env = dict(os.environ, NEXIL_FEED_DNS=dns_ip, NEXIL_FEED_SILENT_DNS=silent_dns_ip,
                   NEXIL_FEED_CA=trusted[1], NEXIL_FEED_QUERY_LOG=log, NEXIL_FEED_RESOLV=resolv,
                   NEXIL_FEED_SERVED_LOG=SERVED_LOG)
        args = [a.replace("@DNS@", dns_ip).replace("@SILENT_DNS@", silent_dns_ip).replace("@CA@", trusted[1])
                .replace("@QUERY_LOG@", log).replace("@RESOLV@", resolv).replace("@SERVED_LOG@", SERVED_LOG)
                for a in command]
        rc = subprocess.run(args, env=env).returncode
    finally:
        dnsmasq.send_signal(signal.SIGTERM)
        try:
            dnsmasq.wait(10)
        except subprocess.TimeoutExpired:
            dnsmasq.kill()
        for s in servers.values():
            s.shutdown()
            s.server_close()
        silent.close()
        swallow.close()
    return rc


if __name__ == "__main__":
    sys.exit(main())
