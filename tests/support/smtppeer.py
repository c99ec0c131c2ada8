#!/usr/bin/env python3
"""Mail servers for the e-mail tests, on 127.0.0.x.

  smtppeer.py aiosmtpd --cert C --key K --store DIR [--user U --password P] [--discard]
      aiosmtpd's SMTP server on a port the system picks: STARTTLS with the certificate, AUTH
      LOGIN and PLAIN (only after STARTTLS, aiosmtpd's auth_require_tls) for the one account
      given. Each message is parsed with the standard library's e-mail parser and stored:
      DIR/N.eml (the data as received), DIR/N.json (envelope, headers, parts with their types,
      file names and the MD5 and size of the decoded content) and DIR/N.partK (part K decoded).
      With --discard nothing is stored. Announces "listening aiosmtpd PORT", then
      "auth USER tls=True|False ok|refused" and "message N".

  smtppeer.py fake --listen HOST:PORT --script FILE [--cert C --key K] --store DIR
      A scripted server that answers each command from the script (JSON):
        {"greeting": "220 ...", "replies": {"EHLO": ["250-a", "250 b"] or [[...], [...]], ...},
         "chunks": {"EHLO": ["250-a\\r\\n250-STA", "RTTLS\\r\\n250 b\\r\\n"]}}
      A reply is a list of lines (sent with CR LF); a list of replies answers the command's
      first, second ... use (the last repeats). "chunks" sends the raw pieces of a reply as
      separate writes, 0.3 s apart. {"segments": [[VERB, PIECE, ...], ...]} replaces every reply
      (the greeting too, VERB "GREETING") with the segments, in order: when the command that is the
      next segment's VERB arrives, its pieces go out as separate writes 0.3 s apart, and any other
      command is answered with nothing (its reply went out ahead, in an earlier segment). In that
      mode the data always follows DATA, and STARTTLS turns to TLS when its pieces begin with "220".
      {"drip": {"line": TEXT, "every": SECONDS, "raw": false}}
      greets with TEXT (and CR LF unless raw) again and again, every SECONDS, never ending the
      reply; logs "drip N gone after K" once the client has gone. Verbs: the command's first word, "USER" and "PASS" for the
      two AUTH LOGIN answers, "END" for the end-of-data mark. STARTTLS (with a certificate)
      turns the connection to TLS after a 220. Announces "listening fake PORT", and logs
      "connect N", "C N [tls] LINE" for each command (credentials decoded), "data N BYTES"
      (the data stored as DIR/fake-N.eml), "datacut N" and "closed N".
"""

import argparse
import asyncio
import base64
import email
import email.policy
import hashlib
import json
import os
import socket
import ssl
import sys
import threading
import time

LOCK = threading.Lock()


def say(text):
    with LOCK:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


def run_aiosmtpd(args):
    from aiosmtpd.smtp import SMTP, AuthResult

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    counter = [0]

    def authenticator(server, session, envelope, mechanism, auth_data):
        user = auth_data.login.decode("utf-8", "replace")
        ok = user == args.user and auth_data.password.decode("utf-8", "replace") == args.password
        say("auth %s tls=%s %s" % (user, session.ssl is not None, "ok" if ok else "refused"))
        return AuthResult(success=ok)

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            counter[0] += 1
            n = counter[0]
            if args.discard:
                say("message %d" % n)
                return "250 OK"
            data = envelope.original_content or envelope.content
            base = os.path.join(args.store, str(n))
            with open(base + ".eml", "wb") as f:
                f.write(data)
            message = email.message_from_bytes(data, policy=email.policy.default)
            parts = []
            walk = list(message.walk()) if message.is_multipart() else [message]
            k = 0
            for part in walk:
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                with open("%s.part%d" % (base, k), "wb") as f:
                    f.write(payload)
                parts.append({"type": part.get_content_type(), "filename": part.get_filename(),
                              "size": len(payload), "md5": hashlib.md5(payload).hexdigest(),
                              "defects": [str(d) for d in part.defects]})
                k += 1
            summary = {"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "subject": str(message["subject"]), "header_to": str(message["to"]),
                       "date": str(message["date"]), "parts": parts,
                       "defects": [str(d) for d in message.defects]}
            with open(base + ".json", "w") as f:
                json.dump(summary, f)
            say("message %d" % n)
            return "250 OK stored"

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(Handler(), hostname="localhost", tls_context=context, require_starttls=False,
                    authenticator=authenticator if args.user else None, auth_require_tls=True,
                    data_size_limit=None, enable_SMTPUTF8=False)

    server = loop.run_until_complete(loop.create_server(factory, host=args.host, port=args.port))
    say("listening aiosmtpd %d" % server.sockets[0].getsockname()[1])
    loop.run_forever()


class Fake:
    def __init__(self, args):
        with open(args.script) as f:
            self.script = json.load(f)
        self.args = args
        self.count = 0
        self.uses = {}
        self.segment = 0
        self.context = None
        if args.cert:
            self.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.context.load_cert_chain(args.cert, args.key)

    def reply_for(self, verb):
        replies = self.script.get("replies", {}).get(verb)
        defaults = {"EHLO": ["250-fake", "250 AUTH LOGIN"], "HELO": ["250 fake"], "STARTTLS": ["220 go ahead"],
                    "AUTH": ["334 VXNlcm5hbWU6"], "USER": ["334 UGFzc3dvcmQ6"], "PASS": ["235 ok"],
                    "MAIL": ["250 ok"], "RCPT": ["250 ok"], "DATA": ["354 go ahead"], "END": ["250 queued"],
                    "QUIT": ["221 bye"], "RSET": ["250 ok"], "NOOP": ["250 ok"]}
        if replies is None:
            return defaults.get(verb, ["500 unknown"])
        if replies and isinstance(replies[0], list):
            i = self.uses.get(verb, 0)
            self.uses[verb] = i + 1
            return replies[min(i, len(replies) - 1)]
        return replies

    def send(self, conn, verb):
        segments = self.script.get("segments")
        if segments is not None:
            # Only the next segment's command gets anything; its pieces may hold several replies.
            if self.segment < len(segments) and segments[self.segment][0] == verb:
                pieces = segments[self.segment][1:]
                self.segment += 1
                for i, piece in enumerate(pieces):
                    if i:
                        time.sleep(0.3)
                    conn.sendall(piece.encode())
                return "".join(pieces)
            return ""
        chunks = self.script.get("chunks", {}).get(verb)
        if chunks:
            for piece in chunks:
                conn.sendall(piece.encode())
                time.sleep(0.3)
            return ""
        lines = self.reply_for(verb)
        conn.sendall(("".join(line + "\r\n" for line in lines)).encode())
        return lines[-1]

    def serve(self, conn, n):
        say("connect %d" % n)
        tls = False
        expect = None
        drip = self.script.get("drip")
        if drip:
            piece = (drip["line"] + ("" if drip.get("raw") else "\r\n")).encode()
            sent = 0
            try:
                while True:
                    conn.sendall(piece)
                    sent += 1
                    time.sleep(drip.get("every", 0))
            except OSError:
                say("drip %d gone after %d" % (n, sent))
                conn.close()
                return
        segmented = "segments" in self.script
        try:
            if segmented or "GREETING" in self.script.get("chunks", {}):
                self.send(conn, "GREETING")
            else:
                conn.sendall((self.script.get("greeting", "220 fake ready") + "\r\n").encode())
            reader = conn.makefile("rb")
            while True:
                raw = reader.readline()
                if not raw:
                    break
                line = raw.rstrip(b"\r\n").decode("utf-8", "replace")
                mark = " tls" if tls else ""
                if expect:
                    decoded = base64.b64decode(line + "===").decode("utf-8", "replace")
                    say("C %d%s %s %s" % (n, mark, expect, decoded))
                    verb, expect = expect, None
                    last = self.send(conn, verb)
                    if verb == "USER" and (segmented or last.startswith("334")):
                        expect = "PASS"
                    continue
                say("C %d%s %s" % (n, mark, line))
                verb = line.split(" ")[0].upper() if line else ""
                if verb == "STARTTLS" and self.context and not tls:
                    last = self.send(conn, verb)
                    if last.startswith("220"):
                        conn = self.context.wrap_socket(conn, server_side=True)
                        reader = conn.makefile("rb")
                        tls = True
                    continue
                if verb == "DATA":
                    last = self.send(conn, verb)
                    if not segmented and not last.startswith("354"):
                        continue
                    data = bytearray()
                    ended = False
                    while True:
                        chunk = reader.readline()
                        if not chunk:
                            break
                        if chunk == b".\r\n":
                            ended = True
                            break
                        data += chunk
                    with open(os.path.join(self.args.store, "fake-%d.eml" % n), "wb") as f:
                        f.write(data)
                    if not ended:
                        say("datacut %d %d" % (n, len(data)))
                        break
                    say("data %d %d" % (n, len(data)))
                    self.send(conn, "END")
                    continue
                last = self.send(conn, verb)
                if verb == "AUTH" and (segmented or last.startswith("334")):
                    expect = "USER"
                if verb == "QUIT":
                    break
        except (OSError, ssl.SSLError) as e:
            say("error %d %s" % (n, e))
        finally:
            say("closed %d" % n)
            try:
                conn.close()
            except OSError:
                pass

    def run(self):
        host, port = self.args.listen.rsplit(":", 1)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((host, int(port)))
        listener.listen(16)
        say("listening fake %d" % listener.getsockname()[1])
        while True:
            conn, _ = listener.accept()
            self.count += 1
            threading.Thread(target=self.serve, args=(conn, self.count), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["aiosmtpd", "fake"])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--store", default=".")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--discard", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--listen", default="127.0.0.1:0")
    parser.add_argument("--script")
    args = parser.parse_args()
    if args.mode == "aiosmtpd":
        run_aiosmtpd(args)
    else:
        Fake(args).run()


if __name__ == "__main__":
    main()
