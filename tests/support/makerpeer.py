#!/usr/bin/env python3
"""The maker's web service for the tests, on 127.0.0.1 ports the system picks.

  makerpeer.py --cert C --key K --root DIR
      An HTTP server on a plain port and the same server in TLS on another.
      GET /versions/NAME answers with the file DIR/versions/NAME as its body (404 when there is
      none), and with the header lines of DIR/versions/NAME.headers ("Name: value" a line) when
      that file exists. GET /help/... answers 200 and records the page and its query:
      "help <path> <JSON: each field with the list of its values>".

Each port is announced on standard error ("listening <kind> <port>"), and every request
("request <kind> GET <path>").
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()


def say(text):
    with LOCK:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


def handler_for(kind, root):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def answer(self, status, body, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            say("request %s GET %s" % (kind, self.path))
            parts = urllib.parse.urlsplit(self.path)
            if parts.path.startswith("/versions/"):
                name = os.path.basename(parts.path)
                path = os.path.join(root, "versions", name)
                if not os.path.isfile(path):
                    self.answer(404, b"not here")
                    return
                headers = []
                if os.path.isfile(path + ".headers"):
                    with open(path + ".headers") as lines:
                        for line in lines:
                            if ":" in line:
                                name, value = line.rstrip("\r\n").split(":", 1)
                                headers.append((name.strip(), value.strip()))
                with open(path, "rb") as body:
                    self.answer(200, body.read(), headers)
            elif parts.path.startswith("/help/"):
                fields = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
                say("help %s %s" % (parts.path, json.dumps(fields, sort_keys=True, ensure_ascii=False)))
                self.answer(200, b"<html>help</html>", [("Content-Type", "text/html")])
            else:
                self.answer(404, b"not here")

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    for kind in ("http", "https"):
        server = Server(("127.0.0.1", 0), handler_for(kind, args.root))
        if kind == "https":
            server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        say("listening %s %d" % (kind, server.server_address[1]))
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
