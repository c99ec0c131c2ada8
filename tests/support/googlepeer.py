#!/usr/bin/env python3
"""A stand-in for Google's sign-in and Drive (version 2) for the tests, in TLS on 127.0.0.1.

  googlepeer.py --cert C --key K --world FILE
      Serves the accounts paths and the Drive paths on one port the system picks, announced on
      standard error as "listening <port>". FILE is a JSON object:
        "client_id"      the client identifier every sign-in request must carry
        "page_size"      items per page of a listing (default 2)
        "exchange"       "ok" or "norefresh" (the code exchange's reply has no refresh_token)
        "refresh"        "ok", "noscope" (the reply has no scope), "invalid_grant", "error500",
                         "slow" (the reply never comes)
        "upload"         how the multipart upload answers: "length" (default), "chunked", "close"
                         (the body runs to the close), "nolink" (no alternateLink), "cut" (the
                         connection is closed once the request is read, with no answer), "cutmid"
                         (closed after half the request body)
        "{host}" anywhere in FILE stands for this server's "localhost:<port>".
        "refresh_tokens" {token: "scope list joined by blanks"} already granted
        "access_tokens"  [token, ...] already valid
        "items"          [{"id", "title", "folder": bool, "parent": id or "root", "size": text or
                          absent, "content": text, "revision"}, ...] in the order listings give them
  googlepeer.py --browse URL --cafile CA
      Asks for URL like a browser that does not follow the answer's redirect and writes
      "location <Location>" on standard error.

Everything of note goes to standard error, one line each: "request <METHOD> <path>",
"form <body>" of a token request, "grant <kind> <outcome>", "create <title> <parent>",
"trash <id>", "query <q>" and "badquery <q>"; an upload writes "uploadhead <Content-Length>
<Connection>", "uploadmeta <metadata>", "uploadtype <content type>" and "upload <id> <title> <parent>
<bytes> <sha256>", or "badupload <why>".
"""

import argparse
import base64
import hashlib
import http.server
import json
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse
import urllib.request

LOCK = threading.Lock()
FOLDER = "application/vnd.google-apps.folder"


def say(text):
    with LOCK:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


class World:
    def __init__(self, data):
        self.client_id = data.get("client_id", "")
        self.page_size = int(data.get("page_size", 2))
        self.exchange = data.get("exchange", "ok")
        self.refresh = data.get("refresh", "ok")
        self.refresh_tokens = dict(data.get("refresh_tokens", {}))
        self.access_tokens = set(data.get("access_tokens", []))
        self.items = [dict(item) for item in data.get("items", [])]
        self.upload = data.get("upload", "length")
        self.codes = {}
        self.serial = 0

    def next(self, prefix):
        self.serial += 1
        return "%s%d" % (prefix, self.serial)


def tokens(q):
    """The query's words: quoted strings (escapes undone) as ("s", text), the rest as ("w", text)."""
    out = []
    i = 0
    while i < len(q):
        c = q[i]
        if c.isspace():
            i += 1
        elif c == "'":
            i += 1
            text = ""
            while True:
                if i >= len(q):
                    raise ValueError("unterminated string")
                if q[i] == "\\":
                    if i + 1 >= len(q):
                        raise ValueError("escape at the end")
                    text += q[i + 1]
                    i += 2
                elif q[i] == "'":
                    i += 1
                    break
                else:
                    text += q[i]
                    i += 1
            out.append(("s", text))
        elif q.startswith("!=", i):
            out.append(("w", "!="))
            i += 2
        elif c == "=":
            out.append(("w", "="))
            i += 1
        else:
            j = i
            while j < len(q) and not q[j].isspace() and q[j] not in "='!":
                j += 1
            if j == i:
                raise ValueError("unexpected character")
            out.append(("w", q[i:j]))
            i = j
    return out


def matcher(q):
    """A test of an item for the query: clauses joined by "and"."""
    words = tokens(q)
    clauses = []
    current = []
    for word in words:
        if word == ("w", "and"):
            clauses.append(current)
            current = []
        else:
            current.append(word)
    clauses.append(current)
    tests = []
    for clause in clauses:
        if len(clause) == 3 and clause[0][0] == "s" and clause[1] == ("w", "in") and clause[2] == ("w", "parents"):
            tests.append(lambda item, parent=clause[0][1]: item.get("parent", "root") == parent)
        elif len(clause) == 3 and clause[0] == ("w", "trashed") and clause[1] == ("w", "=") and clause[2] == ("w", "false"):
            tests.append(lambda item: not item.get("trashed", False))
        elif len(clause) == 3 and clause[0] == ("w", "mimeType") and clause[2][0] == "s":
            want = clause[2][1] == FOLDER
            if clause[1] == ("w", "="):
                tests.append(lambda item, w=want: bool(item.get("folder")) == w)
            elif clause[1] == ("w", "!="):
                tests.append(lambda item, w=want: bool(item.get("folder")) != w)
            else:
                raise ValueError("bad operator")
        elif len(clause) == 3 and clause[0] == ("w", "title") and clause[1] == ("w", "=") and clause[2][0] == "s":
            tests.append(lambda item, t=clause[2][1]: item.get("title") == t)
        else:
            raise ValueError("bad clause")
    return lambda item: all(test(item) for test in tests)


def resource(item):
    out = {"id": item["id"], "title": item["title"],
           "mimeType": FOLDER if item.get("folder") else "audio/wav",
           "parents": [{"id": "0AROOTID", "isRoot": True} if item.get("parent", "root") == "root"
                       else {"id": item["parent"], "isRoot": False}]}
    if "size" in item and not item.get("folder"):
        out["fileSize"] = item["size"]
    if not item.get("folder"):
        out["headRevisionId"] = item.get("revision", "rev-" + item["id"])
    return out


def handler_for(world):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def answer(self, status, body, headers=()):
            if isinstance(body, (dict, list)):
                body = json.dumps(body).encode()
                headers = list(headers) + [("Content-Type", "application/json")]
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def authorised(self):
            header = self.headers.get("Authorization", "")
            if header.startswith("Bearer ") and header[7:] in world.access_tokens:
                return True
            self.answer(401, {"error": {"code": 401, "message": "Invalid Credentials"}})
            return False

        def body(self):
            length = int(self.headers.get("Content-Length", "0"))
            return self.rfile.read(length).decode()

        def do_GET(self):
            say("request GET %s" % self.path)
            parts = urllib.parse.urlsplit(self.path)
            fields = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
            one = lambda name: fields.get(name, [""])[0]
            if parts.path == "/o/oauth2/auth":
                if one("client_id") != world.client_id or one("response_type") != "code":
                    self.answer(400, b"bad request")
                    return
                code = world.next("4/code-")
                with LOCK:
                    world.codes[code] = {"challenge": one("code_challenge"), "method": one("code_challenge_method"),
                                         "scope": one("scope").replace("+", " "), "redirect": one("redirect_uri")}
                location = one("redirect_uri") + "?" + urllib.parse.urlencode(
                    [("state", one("state")), ("code", code), ("scope", one("scope"))])
                self.answer(302, b"", [("Location", location)])
            elif parts.path == "/drive/v2/files":
                if not self.authorised():
                    return
                q = one("q")
                try:
                    test = matcher(q)
                except ValueError:
                    say("badquery %s" % q)
                    self.answer(400, {"error": {"code": 400, "message": "Invalid query"}})
                    return
                say("query %s" % q)
                found = [resource(item) for item in world.items if test(item)]
                start = int(one("pageToken") or "0")
                page = found[start:start + world.page_size]
                reply = {"kind": "drive#fileList", "items": page}
                if start + world.page_size < len(found) and "nextPageToken" in one("fields"):
                    reply["nextPageToken"] = str(start + world.page_size)
                self.answer(200, reply)
            elif parts.path.startswith("/drive/v2/files/"):
                if not self.authorised():
                    return
                file_id = urllib.parse.unquote(parts.path[len("/drive/v2/files/"):])
                item = next((i for i in world.items if i["id"] == file_id and not i.get("trashed")), None)
                if not item or one("alt") != "media" or item.get("folder"):
                    self.answer(404, {"error": {"code": 404}})
                    return
                self.answer(200, item.get("content", "").encode())
            else:
                self.answer(404, b"not here")

        def do_POST(self):
            say("request POST %s" % self.path)
            parts = urllib.parse.urlsplit(self.path)
            if parts.path == "/upload/drive/v2/files":
                self.upload(parts)
                return
            text = self.body()
            if parts.path == "/o/oauth2/token":
                self.token(text)
            elif parts.path == "/drive/v2/files":
                if not self.authorised():
                    return
                data = json.loads(text)
                parent = data["parents"][0]["id"]
                if parent == "0AROOTID":
                    parent = "root"
                if data.get("mimeType") != FOLDER or (parent != "root" and
                                                       not any(i["id"] == parent for i in world.items)):
                    self.answer(400, {"error": {"code": 400}})
                    return
                item = {"id": world.next("folder-"), "title": data["title"], "folder": True, "parent": parent}
                world.items.append(item)
                say("create %s %s" % (item["title"], parent))
                self.answer(200, resource(item))
            elif parts.path.startswith("/drive/v2/files/") and parts.path.endswith("/trash"):
                if not self.authorised():
                    return
                file_id = urllib.parse.unquote(parts.path[len("/drive/v2/files/"):-len("/trash")])
                item = next((i for i in world.items if i["id"] == file_id), None)
                if not item:
                    self.answer(404, {"error": {"code": 404}})
                    return
                item["trashed"] = True
                say("trash %s" % file_id)
                self.answer(200, resource(item))
            else:
                self.answer(404, b"not here")

        def upload(self, parts):
            """The multipart upload, its body parsed against Content-Length."""
            fields = urllib.parse.parse_qs(parts.query, keep_blank_values=True)
            say("uploadhead %s %s" % (self.headers.get("Content-Length", "-"), self.headers.get("Connection", "-")))
            length = int(self.headers.get("Content-Length", "0"))
            if world.upload == "cutmid":
                self.rfile.read(length // 2)
                say("upload cut")
                self.close_now()
                return
            # The whole request is read before any answer, a refusal's too.
            body = self.rfile.read(length)
            if not self.authorised():
                return
            boundary = "VzjdxnJajhypEvxbsYvjttibuYMWKPU997099"
            kind = self.headers.get("Content-Type", "")
            head = ("--%s\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" % boundary).encode()
            tail = ("\r\n--%s--" % boundary).encode()
            middle = ("\r\n\r\n--%s\r\nContent-Type: " % boundary).encode()
            why = None
            if fields.get("uploadType") != ["multipart"]:
                why = "uploadType"
            elif kind != 'multipart/related; boundary="%s"' % boundary:
                why = "content type " + kind
            elif len(body) != length:
                why = "short body"
            elif not body.startswith(head) or not body.endswith(tail):
                why = "framing"
            if why is None:
                at = body.find(middle, len(head))
                end = body.find(b"\r\n\r\n", at + len(middle)) if at >= 0 else -1
                if at < 0 or end < 0 or end + 4 > len(body) - len(tail):
                    why = "parts"
            if why is None:
                meta_text = body[len(head):at].decode()
                say("uploadmeta %s" % meta_text)
                say("uploadtype %s" % body[at + len(middle):end].decode())
                content = body[end + 4:len(body) - len(tail)]
                try:
                    meta = json.loads(meta_text)
                    parent = meta["parents"][0]["id"]
                    title = meta["title"]
                except (ValueError, KeyError, IndexError, TypeError):
                    why = "metadata"
            if why is not None:
                say("badupload %s" % why)
                self.answer(400, {"error": {"code": 400, "message": why}})
                return
            if parent != "root" and not any(i["id"] == parent and i.get("folder") for i in world.items):
                say("badupload parent %s" % parent)
                self.answer(404, {"error": {"code": 404}})
                return
            with LOCK:
                # Large bodies (the benchmark's) are not kept: only their size and digest.
                item = {"id": world.next("file-"), "title": title, "parent": parent, "size": str(len(content))}
                if len(content) <= (1 << 20):
                    item["content"] = content.decode("latin-1")
                world.items.append(item)
            say("upload %s %s %s %d %s" % (item["id"], title, parent, len(content), hashlib.sha256(content).hexdigest()))
            if world.upload == "cut":
                self.close_now()
                return
            reply = resource(item)
            if world.upload != "nolink":
                reply["alternateLink"] = "https://drive.example/file/d/%s/view" % item["id"]
            data = json.dumps(reply).encode()
            out = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            if world.upload == "chunked":
                out += b"Transfer-Encoding: chunked\r\n\r\n"
                for i in range(0, len(data), 7):
                    piece = data[i:i + 7]
                    out += b"%x\r\n" % len(piece) + piece + b"\r\n"
                out += b"0\r\n\r\n"
            elif world.upload == "close":
                out += b"\r\n" + data
            else:
                out += b"Content-Length: %d\r\n\r\n" % len(data) + data
            self.wfile.write(out)
            self.wfile.flush()
            self.close_connection = True

        def close_now(self):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

        def token(self, text):
            say("form %s" % text)
            form = urllib.parse.parse_qs(text, keep_blank_values=True)
            one = lambda name: form.get(name, [""])[0]
            if one("client_id") != world.client_id:
                say("grant client refused")
                self.answer(401, {"error": "invalid_client"})
                return
            if one("grant_type") == "authorization_code":
                with LOCK:
                    grant = world.codes.pop(one("code"), None)
                verifier = one("code_verifier").encode()
                challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier).digest()).rstrip(b"=").decode()
                if not grant or grant["method"] != "S256" or grant["challenge"] != challenge or \
                        one("redirect_uri") != grant["redirect"]:
                    say("grant code refused")
                    self.answer(400, {"error": "invalid_grant"})
                    return
                access = world.next("ya29.access-")
                refresh = world.next("1//refresh-")
                world.access_tokens.add(access)
                world.refresh_tokens[refresh] = grant["scope"]
                reply = {"access_token": access, "expires_in": 3599, "scope": grant["scope"], "token_type": "Bearer"}
                if world.exchange != "norefresh":
                    reply["refresh_token"] = refresh
                say("grant code ok")
                self.answer(200, reply)
            elif one("grant_type") == "refresh_token":
                if world.refresh == "slow":
                    say("grant refresh held")
                    time.sleep(3600)
                    return
                if world.refresh == "error500":
                    say("grant refresh failed")
                    self.answer(500, {"error": "internal_failure"})
                    return
                scope = world.refresh_tokens.get(one("refresh_token"))
                if scope is None or world.refresh == "invalid_grant":
                    say("grant refresh refused")
                    self.answer(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
                    return
                access = world.next("ya29.access-")
                world.access_tokens.add(access)
                reply = {"access_token": access, "expires_in": 3599, "token_type": "Bearer"}
                if world.refresh != "noscope":
                    reply["scope"] = scope
                say("grant refresh ok")
                self.answer(200, reply)
            else:
                self.answer(400, {"error": "unsupported_grant_type"})

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


def browse(url, cafile):
    # The server listens on 127.0.0.1 only, whatever "localhost" resolves to first.
    url = url.replace("://localhost:", "://127.0.0.1:", 1)
    context = ssl.create_default_context(cafile=cafile)
    opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=context))
    try:
        opener.open(url)
        say("no redirect")
        return 1
    except urllib.error.HTTPError as answer:
        say("location %s" % answer.headers.get("Location", ""))
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--world")
    parser.add_argument("--browse")
    parser.add_argument("--cafile")
    args = parser.parse_args()
    if args.browse:
        sys.exit(browse(args.browse, args.cafile))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    world = World({})
    server = Server(("127.0.0.1", 0), handler_for(world))
    with open(args.world) as f:
        world.__init__(json.loads(f.read().replace("{host}", "localhost:%d" % server.server_address[1])))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    say("listening %d" % server.server_address[1])
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
