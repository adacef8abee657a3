#!/usr/bin/env python3
"""Holds N idle connections open to URL for SECONDS, opening a new one for each the server drops.
usage: hold.py http://127.0.0.1:PORT N SECONDS"""
import selectors
import socket
import sys
import time

url, count, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
host, port = url.split("//")[1].split(":")
port = int(port.split("/")[0])
sel = selectors.DefaultSelector()


def connect():
    s = socket.create_connection((host, port))
    s.setblocking(False)
    sel.register(s, selectors.EVENT_READ)


for _ in range(count):
    connect()
end = time.time() + seconds
reopened = 0
while time.time() < end:
    for key, _ in sel.select(timeout=0.2):
        try:
            data = key.fileobj.recv(4096)
        except OSError:
            data = b""
        if not data:
            sel.unregister(key.fileobj)
            key.fileobj.close()
            connect()
            reopened += 1
print(f"held {count} idle connections for {seconds:.0f} s; {reopened} dropped by the server and opened again",
      file=sys.stderr)
