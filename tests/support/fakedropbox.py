#!/usr/bin/env python3
"""A stand-in for the cloud storage service's HTTP programming interface (version 2) for the
tests: one TLS server on 127.0.0.1 answering the web site's, the API host's and the content
host's paths.

  fakedropbox.py --cert C --key K --control FILE --files DIR

FILE is JSON the test rewrites between requests (read again for every request):
  "token":         the bearer token the API accepts (others get 401)
  "authorize":     what /oauth2/authorize redirects to: "token" (the default), "denied", "query",
                   "notoken"; "redirect_token" is the token text put into the redirect as it is
  "account_status": the status of /2/users/get_current_account when the token is right
  "body":          how replies carry their body: "length" (the default), "chunked" (HTTP/1.1
                   requests only) or "close" (neither: the connection's end)
  "metadata":      {path: reply object}; other paths get 409
  "listing":       {path: [page, ...]}: a page is a list of entries (has_more and the cursor are
                   made here) or an object sent as it is
  "delete_status": the status of /2/files/delete (200 by default)

Uploaded bytes are not kept: each upload is logged with its size and SHA-256. Downloads are the
files below DIR. Every request is logged on standard error as "request <JSON>" with its method,
path, query, authorization, argument header, body (JSON calls) and status; uploads also as
"stored <JSON>". The port is announced as "listening https <port>".
"""

import argparse
import hashlib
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
SESSIONS = {}
LIMIT_BLOCK = 1 << 20


def say(kind, record):
    with LOCK:
        sys.stderr.write(kind + " " + json.dumps(record, sort_keys=True) + "\n")
        sys.stderr.flush()


def handler_for(control_path, files):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def control(self):
            try:
                with open(control_path) as f:
                    return json.load(f)
            except (OSError, ValueError):
                return {}

        def answer(self, status, body, content_type="application/json", extra=()):
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode()
            elif isinstance(body, str):
                body = body.encode()
            mode = self.control().get("body", "length")
            if mode == "chunked" and self.request_version != "HTTP/1.1":
                mode = "length"
            self.record["status"] = status
            say("request", self.record)
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            for name, value in extra:
                self.send_header(name, value)
            if mode == "chunked":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                half = len(body) // 2
                for piece in (body[:half], body[half:]):
                    if piece:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.write(b"0\r\n\r\n")
            elif mode == "close":
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(body)
                self.close_connection = True
            else:
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            self.wfile.flush()

        def body_chunks(self):
            left = int(self.headers.get("Content-Length", "0"))
            while left > 0:
                piece = self.rfile.read(min(left, LIMIT_BLOCK))
                if not piece:
                    break
                left -= len(piece)
                yield piece

        def read_body(self):
            return b"".join(self.body_chunks())

        def authorised(self, control):
            return self.headers.get("Authorization", "") == "Bearer " + control.get("token", "")

        def begin(self, method):
            parts = urllib.parse.urlsplit(self.path)
            self.route = parts.path
            self.record = {
                "method": method,
                "path": parts.path,
                "query": parts.query,
                "authorization": self.headers.get("Authorization", ""),
                "arg": self.headers.get("Dropbox-API-Arg", ""),
                "content_type": self.headers.get("Content-Type", ""),
                "version": self.request_version,
            }

        def do_GET(self):
            self.begin("GET")
            control = self.control()
            if self.route == "/oauth2/authorize":
                query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
                state = query.get("state", [""])[0]
                redirect = query.get("redirect_uri", [""])[0]
                token = control.get("redirect_token", "token-from-the-fake")
                kind = control.get("authorize", "token")
                if kind == "denied":
                    tail = "#error=access_denied&error_description=The+user+chose+not+to+give+access&state=" + state
                elif kind == "query":
                    tail = "?access_token=%s&token_type=bearer&state=%s" % (token, state)
                elif kind == "notoken":
                    tail = "#token_type=bearer&uid=12345&state=" + state
                else:
                    tail = "#access_token=%s&token_type=bearer&uid=12345&state=%s" % (token, state)
                self.answer(302, "", "text/html", [("Location", redirect + tail)])
                return
            if self.route == "/2/files/download":
                if not self.authorised(control):
                    self.answer(401, {"error_summary": "invalid_access_token/"})
                    return
                arg = json.loads(self.headers.get("Dropbox-API-Arg", "{}"))
                path = os.path.join(files, arg.get("path", "").lstrip("/"))
                if not os.path.isfile(path):
                    self.answer(409, {"error_summary": "path/not_found/"})
                    return
                with open(path, "rb") as f:
                    self.answer(200, f.read(), "application/octet-stream",
                                [("Dropbox-API-Result", json.dumps({"name": os.path.basename(path)}))])
                return
            self.answer(404, "not here", "text/plain")

        def do_PUT(self):
            # curl -T sends its file this way: taken as the POST it stands for.
            self.do_POST("PUT")

        def do_POST(self, method="POST"):
            self.begin(method)
            control = self.control()
            if self.route.startswith("/2/files/upload"):
                self.upload(control)
                return
            body = self.read_body()
            self.record["body"] = body.decode("utf-8", "replace")
            if not self.authorised(control):
                self.answer(401, {"error_summary": "invalid_access_token/"})
                return
            if self.route == "/2/users/get_current_account":
                status = int(control.get("account_status", 200))
                self.answer(status, {"account_id": "dbid:fake", "name": {"display_name": "Prueba"}})
                return
            try:
                request = json.loads(body or b"{}")
            except ValueError:
                self.answer(400, "Error in call: the body is no JSON", "text/plain")
                return
            if self.route == "/2/files/delete":
                status = int(control.get("delete_status", 200))
                self.answer(status, {"metadata": {".tag": "file", "path_display": request.get("path")}})
            elif self.route == "/2/files/get_metadata":
                reply = control.get("metadata", {}).get(request.get("path"))
                if reply is None:
                    self.answer(409, {"error_summary": "path/not_found/"})
                else:
                    self.answer(200, reply)
            elif self.route == "/2/files/list_folder":
                self.page(control, request.get("path"), 0)
            elif self.route == "/2/files/list_folder/continue":
                cursor = request.get("cursor", "")
                try:
                    _, index, path = cursor.split(":", 2)
                    self.page(control, path, int(index))
                except ValueError:
                    self.answer(409, {"error_summary": "reset/"})
            else:
                self.answer(404, "not here", "text/plain")

        def page(self, control, path, index):
            pages = control.get("listing", {}).get(path)
            if pages is None or index >= len(pages):
                self.answer(409, {"error_summary": "path/not_found/"})
                return
            page = pages[index]
            if isinstance(page, list):
                more = index + 1 < len(pages)
                page = {"entries": page, "has_more": more, "cursor": "c:%d:%s" % (index + 1, path)}
            self.answer(200, page)

        def upload(self, control):
            raw = self.headers.get("Dropbox-API-Arg", "")
            if any(ord(c) > 127 for c in raw):
                self.read_body()
                self.answer(400, "Error in call: Dropbox-API-Arg must be ASCII", "text/plain")
                return
            if not self.authorised(control):
                self.read_body()
                self.answer(401, {"error_summary": "invalid_access_token/"})
                return
            try:
                arg = json.loads(raw)
            except ValueError:
                self.read_body()
                self.answer(400, "Error in call: Dropbox-API-Arg is no JSON", "text/plain")
                return
            self.record["arg_decoded"] = arg
            if self.route == "/2/files/upload_session/start":
                digest = hashlib.sha256()
                size = 0
                for piece in self.body_chunks():
                    digest.update(piece)
                    size += len(piece)
                with LOCK:
                    sid = "session-%d" % (len(SESSIONS) + 1)
                    SESSIONS[sid] = {"digest": digest, "size": size}
                self.record["length"] = size
                self.answer(200, {"session_id": sid})
                return
            if self.route in ("/2/files/upload_session/append_v2", "/2/files/upload_session/finish"):
                cursor = arg.get("cursor", {})
                session = SESSIONS.get(cursor.get("session_id"))
                if session is None:
                    self.read_body()
                    self.answer(409, {"error_summary": "lookup_failed/not_found/"})
                    return
                if cursor.get("offset") != session["size"]:
                    self.read_body()
                    self.answer(409, {"error_summary": "lookup_failed/incorrect_offset/",
                                      "error": {".tag": "lookup_failed", "lookup_failed": {
                                          ".tag": "incorrect_offset", "correct_offset": session["size"]}}})
                    return
                size = 0
                for piece in self.body_chunks():
                    session["digest"].update(piece)
                    size += len(piece)
                session["size"] += size
                self.record["length"] = size
                if self.route.endswith("/finish"):
                    commit = arg.get("commit", {})
                    say("stored", {"path": commit.get("path"), "size": session["size"],
                                   "sha256": session["digest"].hexdigest(), "commit": commit})
                    self.answer(200, {"name": os.path.basename(commit.get("path", "")),
                                      "path_display": commit.get("path"), "size": session["size"]})
                else:
                    self.answer(200, "null")
                return
            if self.route == "/2/files/upload":
                digest = hashlib.sha256()
                size = 0
                for piece in self.body_chunks():
                    digest.update(piece)
                    size += len(piece)
                self.record["length"] = size
                say("stored", {"path": arg.get("path"), "size": size, "sha256": digest.hexdigest(), "commit": arg})
                self.answer(200, {"name": os.path.basename(arg.get("path", "")), "path_display": arg.get("path"),
                                  "size": size})
                return
            self.read_body()
            self.answer(404, "not here", "text/plain")

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--files", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), handler_for(args.control, args.files))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say("listening", {"https": server.server_address[1]})
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
