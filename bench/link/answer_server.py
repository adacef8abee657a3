#!/usr/bin/env python3
"""Answers every POST to /<name>/gestione.aspx with the file <dir>/<name>, sent under the
Content-Encoding named by its extension (.gz: gzip, .zst: zstd, none: identity). For the
answer-memory benchmark: the server runs in a process of its own, so the client's peak memory
is its own. Prints the port, then serves until killed."""
import argparse
import http.server
import os
import sys

ENCODINGS = {".gz": "gzip", ".zst": "zstd"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        name = self.path.strip("/").split("/")[0]
        path = os.path.join(self.server.folder, name)
        if "/" in name or not os.path.isfile(path):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        encoding = ENCODINGS.get(os.path.splitext(name)[1])
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as f:
            while chunk := f.read(1 << 20):
                self.wfile.write(chunk)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", required=True)
    a = p.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.folder = a.dir
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
