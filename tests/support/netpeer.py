#!/usr/bin/env python3
"""Network peers for the tests, on 127.0.0.1 ports the system picks.

  netpeer.py http --cert C --key K
      An HTTP server (http.server) on a plain port and the same server wrapped in TLS on another.
      Routes (GET): /bytes/N (N pattern bytes with Content-Length), /nolength/N (without, then
      closed in order), /silent/N (without, then silent until the client goes), /reset/N
      (without, then reset), /cutshort/N (Content-Length N, N/2 bytes, closed in order),
      /status/CODE, /redirect?to=URL (302), /zero (Content-Length: 0), /lowerlength/N
      ("content-length: 5", N bytes, closed), /headcut (the head cut off), /nothttp,
      /badlength ("Content-Length: abc"), /get?FIELDS (JSON: "args" the fields, "host" and
      "authorization" the headers), /json404 (a JSON error with 404), /closebody (CLOSE_BODY
      without a length, then closed in order). POST /post answers the form's fields as /get
      does, POST or PUT /chunked "hello" in chunks, /closebody as GET does. Other POST and PUT
      answer with what they received: the
      request line, the header lines as sent, an empty line and the body (/echo-nolength
      without a Content-Length, /echo-cookie the same with a Set-Cookie header, /silent...
      without one and then silent).
      GET, POST and PUT /endless/KIND/TAG answer without end (until the client goes, or 256 MiB):
      KIND status (a status line), header (a header line), length (Content-Length: 2000000000
      and its bytes), body (a body without a length), chunk (one chunk of 2 GiB), chunks (4 KiB
      chunks). Logged "endless KIND/TAG gone after N" when the client went, "endless KIND/TAG
      cap" when the cap was reached.

  netpeer.py files --cert C --key K --root DIR
      The same two HTTP servers, answering every GET with the file below DIR at the request's
      path (Content-Length, then closed in order), or 404.

  netpeer.py socket --cert C --key K
      A TLS server taking one command line at a time: "SEND n", "SENDCLOSE n" (then closed in
      order), "READ n" (answers "GOT n <md5>"), "SINK" (reads no more), "RESET", "PROTO"
      (answers the protocol). A second, plain port starts with "220 ready", takes "STARTTLS",
      answers "220 go ahead" and goes on in TLS with the same commands. The end of each
      connection is announced: "end <kind> in order" after the client's close alert, "end <kind>
      without a close alert" otherwise.

Pattern bytes: byte i of a body is i % 251. Each port is announced on standard error
("listening <kind> <port>"), and every request ("request <kind> <method> <path>").
"""

import argparse
import hashlib
import json
import os
import http.server
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse

BLOCK = bytes(i % 251 for i in range(251 * 4096))
# A body that only the server's close ends: blank lines, CR LF and LF alone, no line end at its end.
CLOSE_BODY = b"first line\r\n\r\n\r\nafter two blank lines\n\nlast"
LOCK = threading.Lock()


def say(text):
    with LOCK:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


def write_pattern(write, n):
    block = memoryview(BLOCK)
    sent = 0
    while sent < n:
        chunk = min(len(BLOCK), n - sent)
        write(block[:chunk])
        sent += chunk


# What an endless reply sends at most, and its pieces.
ENDLESS_CAP = 256 << 20
ENDLESS_PREFIX = {
    "status": b"HTTP/1.0 200 ",
    "header": b"HTTP/1.0 200 OK\r\nX-Long: ",
    "length": b"HTTP/1.0 200 OK\r\nContent-Length: 2000000000\r\n\r\n",
    "body": b"HTTP/1.0 200 OK\r\n\r\n",
    "chunk": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\n",
    "chunks": b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
}
ENDLESS_PIECE = {
    "status": b"x" * 65536,
    "header": b"x" * 65536,
    "chunks": (b"1000\r\n" + b"c" * 4096 + b"\r\n") * 16,
}


def close_in_order(sock):
    """The TLS close alert (when TLS), then the TCP end."""
    try:
        if isinstance(sock, ssl.SSLSocket):
            sock.settimeout(5)
            sock = sock.unwrap()
    except (OSError, ssl.SSLError, ValueError):
        pass
    try:
        sock.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    sock.close()


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def hold_until_gone(sock):
    """Says nothing more; returns when the client closes (or after a long while)."""
    sock.settimeout(300)
    try:
        while sock.recv(4096):
            pass
    except (OSError, ssl.SSLError):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, kind, context):
        self.kind = kind
        self.context = context
        # How each connection ends: "order" (the default), "reset", "hold" or "done".
        self.endings = {}
        # Files mode: the folder GET serves from.
        self.root = None
        super().__init__(("127.0.0.1", 0), Handler)

    def get_request(self):
        sock, address = self.socket.accept()
        if self.context:
            # The handshake happens on the connection's own thread.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def shutdown_request(self, request):
        ending = self.endings.pop(id(request), "order")
        if ending == "reset":
            reset(request)
        elif ending == "hold":
            hold_until_gone(request)
            request.close()
        elif ending == "done":
            request.close()
        else:
            close_in_order(request)

    def handle_error(self, request, client_address):
        say("error %s %s" % (self.kind, sys.exc_info()[1]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(30)
            try:
                self.request.do_handshake()
            except (OSError, ssl.SSLError) as error:
                say("handshake %s failed %s" % (self.server.kind, error))
                self.server.endings[id(self.request)] = "done"
                raise
            self.request.settimeout(None)
        super().setup()

    def log_message(self, format, *args):
        pass

    def ending(self, how):
        self.wfile.flush()
        self.server.endings[id(self.request)] = how

    def head(self, code, headers, reason=None):
        self.send_response(code, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def endless(self):
        """Writes the endless reply of the path /endless/KIND/TAG."""
        name = self.path[len("/endless/"):]
        kind = name.split("/")[0]
        piece = ENDLESS_PIECE.get(kind, BLOCK)
        sent = 0
        try:
            self.wfile.write(ENDLESS_PREFIX[kind])
            while sent < ENDLESS_CAP:
                self.wfile.write(piece)
                sent += len(piece)
        except (OSError, ValueError):
            say("endless %s gone after %d" % (name, sent))
            self.server.endings[id(self.request)] = "done"
            return
        say("endless %s cap" % name)

    def do_GET(self):
        say("request %s GET %s" % (self.server.kind, self.path))
        if self.path.startswith("/endless/"):
            self.endless()
            return
        url = urllib.parse.urlsplit(self.path)
        if self.server.root is not None:
            self.serve_file(url.path)
            return
        parts = url.path.strip("/").split("/")
        route = parts[0]
        n = int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
        if route == "bytes" or route == "files":
            if route == "files":
                n = 1000
            self.head(200, [("Content-Length", str(n))])
            write_pattern(self.wfile.write, n)
        elif route == "nolength":
            self.head(200, [])
            write_pattern(self.wfile.write, n)
        elif route == "silent":
            self.head(200, [])
            write_pattern(self.wfile.write, n)
            self.ending("hold")
        elif route == "reset":
            self.head(200, [])
            write_pattern(self.wfile.write, n)
            self.ending("reset")
        elif route == "cutshort":
            self.head(200, [("Content-Length", str(n))])
            write_pattern(self.wfile.write, n // 2)
        elif route == "status":
            body = ("status %d\n" % n).encode()
            self.head(n, [("Content-Length", str(len(body)))])
            self.wfile.write(body)
        elif route == "redirect":
            to = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.head(302, [("Location", to), ("Content-Length", "0")])
        elif route == "zero":
            self.head(200, [("Content-Length", "0")])
        elif route == "lowerlength":
            self.head(200, [("content-length", "5")])
            write_pattern(self.wfile.write, n)
        elif route == "headcut":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n")
        elif route == "nothttp":
            self.wfile.write(b"HELLO there\r\n\r\nbody")
        elif route == "badlength":
            self.head(200, [("Content-Length", "abc")])
            self.wfile.write(b"abc")
        elif route == "get":
            self.answer_json(200, self.echo_fields(url.query))
        elif route == "json404":
            self.answer_json(404, {"error": {".tag": "not_found"}})
        elif route == "closebody":
            self.head(200, [])
            self.wfile.write(CLOSE_BODY)
        else:
            self.head(404, [("Content-Length", "0")])

    def serve_file(self, path):
        """Files mode: the file below the root, or 404."""
        name = os.path.normpath(os.path.join(self.server.root, path.lstrip("/")))
        if not name.startswith(self.server.root + os.sep) or not os.path.isfile(name):
            body = b"not here"
            self.head(404, [("Content-Length", str(len(body)))])
            self.wfile.write(body)
            return
        with open(name, "rb") as f:
            body = f.read()
        self.head(200, [("Content-Length", str(len(body)))])
        self.wfile.write(body)

    def echo_fields(self, query):
        """The query's (or form's) fields, the Host and Authorization headers as they came."""
        fields = dict(urllib.parse.parse_qsl(query, keep_blank_values=True))
        return {"args": fields, "host": self.headers.get("Host", ""),
                "authorization": self.headers.get("Authorization", "")}

    def answer_json(self, code, value):
        body = json.dumps(value).encode()
        self.head(code, [("Content-Type", "application/json"), ("Content-Length", str(len(body)))])
        self.wfile.write(body)

    def answer_with_request(self, method):
        say("request %s %s %s" % (self.server.kind, method, self.path))
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if self.path.startswith("/endless/"):
            self.endless()
            return
        if self.path.startswith("/post"):
            self.answer_json(200, self.echo_fields(body.decode(errors="replace")))
            return
        if self.path.startswith("/chunked"):
            self.head(200, [("Transfer-Encoding", "chunked")])
            self.wfile.write(b"5\r\nhello\r\n0\r\n\r\n")
            return
        if self.path.startswith("/closebody"):
            self.head(200, [])
            self.wfile.write(CLOSE_BODY)
            return
        text = self.requestline.encode() + b"\n"
        for name, value in self.headers.items():
            text += ("%s: %s\n" % (name, value)).encode()
        text += b"\n" + body
        if self.path.startswith("/echo-cookie"):
            self.head(201, [("Set-Cookie", "session=s3cr3t-value; Secure")])
        elif self.path.startswith("/echo-nolength") or self.path.startswith("/silent"):
            self.head(201, [])
        else:
            self.head(201, [("Content-Length", str(len(text)))])
        self.wfile.write(text)
        if self.path.startswith("/silent"):
            self.ending("hold")

    def do_POST(self):
        self.answer_with_request("POST")

    def do_PUT(self):
        self.answer_with_request("PUT")


def serve_http(context, root=None):
    plain = Server("http", None)
    secure = Server("https", context)
    for server in (plain, secure):
        server.root = root
    for server in (plain, secure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    say("listening http %d" % plain.server_address[1])
    say("listening https %d" % secure.server_address[1])


def read_line(sock):
    line = b""
    while not line.endswith(b"\n"):
        c = sock.recv(1)
        if not c:
            return None
        line += c
    return line


def read_exactly(sock, n):
    data = bytearray()
    while len(data) < n:
        chunk = sock.recv(min(65536, n - len(data)))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def commands(sock, kind):
    while True:
        try:
            line = read_line(sock)
        except ssl.SSLEOFError:
            say("end %s without a close alert" % kind)
            sock.close()
            return
        if line is None:
            say("end %s in order" % kind)
            sock.close()
            return
        words = line.decode(errors="replace").split()
        say("command %s %s" % (kind, " ".join(words)))
        if not words:
            continue
        n = int(words[1]) if len(words) > 1 else 0
        if words[0] == "SEND":
            write_pattern(sock.sendall, n)
        elif words[0] == "SENDCLOSE":
            write_pattern(sock.sendall, n)
            close_in_order(sock)
            return
        elif words[0] == "READ":
            data = read_exactly(sock, n)
            sock.sendall(("GOT %d %s\n" % (len(data), hashlib.md5(data).hexdigest())).encode())
        elif words[0] == "SINK":
            time.sleep(600)
            return
        elif words[0] == "RESET":
            reset(sock)
            return
        elif words[0] == "PROTO":
            sock.sendall(("PROTO %s\n" % sock.version()).encode())


def serve_tls_connection(context, raw):
    try:
        sock = context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
    except (OSError, ssl.SSLError) as error:
        say("handshake tls failed %s" % error)
        raw.close()
        return
    try:
        commands(sock, "tls")
    except (OSError, ssl.SSLError) as error:
        say("error tls %s" % error)


def serve_starttls_connection(context, raw):
    try:
        raw.sendall(b"220 ready\r\n")
        line = read_line(raw)
        if line != b"STARTTLS\r\n":
            say("starttls expected, got %r" % line)
            raw.close()
            return
        raw.sendall(b"220 go ahead\r\n")
        sock = context.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)
        commands(sock, "starttls")
    except (OSError, ssl.SSLError) as error:
        say("error starttls %s" % error)


def listen(kind, serve, context):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def loop():
        while True:
            raw, _ = listener.accept()
            threading.Thread(target=serve, args=(context, raw), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    say("listening %s %d" % (kind, listener.getsockname()[1]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["http", "socket", "files"])
    parser.add_argument("--root")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    if args.mode == "http":
        serve_http(context)
    elif args.mode == "files":
        serve_http(context, os.path.realpath(args.root))
    else:
        listen("tls", serve_tls_connection, context)
        listen("starttls", serve_starttls_connection, context)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
