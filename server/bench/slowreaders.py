#!/usr/bin/env python3
"""N clients ask the catalogue server for a whole list and never read the answer; prints the
server's resident memory (VmRSS, MB) before, while they wait, and after they leave.
usage: slowreaders.py http://127.0.0.1:PORT SERVER_PID N [COMMAND] [SECONDS]"""
import socket
import sys
import time

url, pid, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
command = sys.argv[4] if len(sys.argv) > 4 else "IMMAGINI"
seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 10
host, port = url.split("//")[1].split(":")
port = int(port.split("/")[0])


def rss_mb():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return -1


body = (f'<?xml version="1.0"?><RICHIESTA><COMANDO>{command}</COMANDO>'
        '<PARAMETRI><LINGUA>1</LINGUA></PARAMETRI></RICHIESTA>').encode()
request = (f"POST /gestione.aspx HTTP/1.1\r\nHost: {host}\r\nContent-Type: text/xml\r\n"
           f"Content-Length: {len(body)}\r\n\r\n").encode() + body

# One reader first, so the list is loaded before the idle figure is taken.
s = socket.create_connection((host, port))
s.sendall(request)
got = 0
s.settimeout(60)
while True:
    chunk = s.recv(1 << 20)
    if not chunk:
        break
    got += len(chunk)
    if b"</RISPOSTA>" in chunk[-64:]:
        break
s.close()
idle = rss_mb()

socks = []
for _ in range(count):
    c = socket.socket()
    # A small receive window, so the answer stays with the server.
    c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    c.connect((host, port))
    c.sendall(request)
    socks.append(c)
peak = idle
end = time.time() + seconds
while time.time() < end:
    peak = max(peak, rss_mb())
    time.sleep(0.2)
for c in socks:
    c.close()
time.sleep(1)
print(f"answer {got / 1e6:.1f} MB; {count} clients that never read: server RSS idle {idle:.0f} MB, "
      f"peak {peak:.0f} MB (+{peak - idle:.0f} MB), after they left {rss_mb():.0f} MB")
