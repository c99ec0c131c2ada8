#!/usr/bin/env python3
"""A call-recording (DXW) server for the tests, on a loopback address.

For each connection k (from 1) it reads the 66-byte login into login-k.bin, answers with the
reply bytes given (or stays silent), and after an accepting reply (3c00) reads the name block
into name-k.bin and appends the 33-byte GSM frame of every 35-byte audio frame to stream-k.gsm,
until the client closes. Lines on standard error tell the test what happened:
  listening PORT
  connection K
  closed K frames=F bad=B tail=T      (B frames without the 0x80 0x21 header, T bytes left over)

  fakedxwserver.py --out FOLDER [--bind ADDRESS] [--port N] [--reply HEX|silent]
                   [--reply-delay-ms N] [--reply-after FILE] [--hold ADDRESS]...

--reply-after holds every reply back until the file exists (the test says when).

--hold binds the same port on another address without listening, so connects to it are refused.
"""
import argparse
import os
import socket
import sys
import threading
import time


def say(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            break
        data += piece
    return data


def wait_for_close(conn):
    while conn.recv(4096):
        pass


def serve(conn, k, args):
    frames = bad = tail = 0
    try:
        login = read_exactly(conn, 66)
        with open(os.path.join(args.out, "login-%d.bin" % k), "wb") as f:
            f.write(login)
        if args.reply == "silent":
            wait_for_close(conn)
            return
        if args.reply_delay_ms:
            time.sleep(args.reply_delay_ms / 1000.0)
        while args.reply_after and not os.path.exists(args.reply_after):
            time.sleep(0.01)
        reply = bytes.fromhex(args.reply)
        conn.sendall(reply)
        if reply != b"\x3c\x00":
            wait_for_close(conn)
            return
        head = read_exactly(conn, 2)
        name = head + (read_exactly(conn, head[1]) if len(head) == 2 else b"")
        with open(os.path.join(args.out, "name-%d.bin" % k), "wb") as f:
            f.write(name)
        with open(os.path.join(args.out, "stream-%d.gsm" % k), "wb") as stream:
            while True:
                frame = read_exactly(conn, 35)
                if len(frame) < 35:
                    tail = len(frame)
                    break
                if frame[:2] != b"\x80\x21":
                    bad += 1
                    continue
                stream.write(frame[2:])
                stream.flush()
                frames += 1
    except OSError as e:
        say("error %d %s" % (k, e))
    finally:
        conn.close()
        say("closed %d frames=%d bad=%d tail=%d" % (k, frames, bad, tail))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--reply", default="3c00")
    parser.add_argument("--reply-delay-ms", type=int, default=0)
    parser.add_argument("--reply-after", default="")
    parser.add_argument("--hold", action="append", default=[])
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.bind, args.port))
    listener.listen(16)
    port = listener.getsockname()[1]
    held = []
    for address in args.hold:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((address, port))
        held.append(s)
    say("listening %d" % port)
    k = 0
    while True:
        conn, _ = listener.accept()
        k += 1
        say("connection %d" % k)
        threading.Thread(target=serve, args=(conn, k, args), daemon=True).start()


if __name__ == "__main__":
    main()
