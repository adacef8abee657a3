#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that makes the loopback look like a real network.

Every byte is delayed by the one-way delay in each direction, and each direction is one shared
link of the given rate (all connections queue on it, as on one access line). A new connection
first waits one round trip, as its handshake would. Prints "PORT <n>" once it listens.

    latency_proxy.py --target 127.0.0.1:8642 [--port 0] [--delay-ms 10] [--rate-mbit 100]
"""
import argparse
import asyncio
import sys
import time


class Link:
    """One direction of the line: a wire of `rate` bytes/s, then `delay` seconds of travel."""

    def __init__(self, rate, delay):
        self.rate = rate
        self.delay = delay
        self.free_at = 0.0

    def arrival(self, size, not_before):
        depart = max(time.monotonic(), self.free_at, not_before)
        self.free_at = depart + size / self.rate if self.rate > 0 else depart
        return self.free_at + self.delay


async def pump(reader, writer, link, ready_at):
    """Reads as fast as the sender sends; writes each piece when it would have arrived."""
    queue = asyncio.Queue()

    async def deliver():
        while True:
            item = await queue.get()
            if item is None:
                break
            at, data = item
            wait = at - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            queue.put_nowait((link.arrival(len(data), ready_at), data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait(None)
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def serve(args):
    host, port = args.target.rsplit(":", 1)
    delay = args.delay_ms / 1000.0
    rate = args.rate_mbit * 1e6 / 8
    up, down = Link(rate, delay), Link(rate, delay)

    async def on_client(creader, cwriter):
        try:
            sreader, swriter = await asyncio.open_connection(host, int(port))
        except OSError:
            cwriter.close()
            return
        # The handshake: nothing reaches the server before one round trip has passed.
        ready_at = time.monotonic() + 2 * delay
        await asyncio.gather(pump(creader, swriter, up, ready_at),
                             pump(sreader, cwriter, down, 0.0))
        for w in (cwriter, swriter):
            try:
                w.close()
            except OSError:
                pass

    server = await asyncio.start_server(on_client, "127.0.0.1", args.port)
    print("PORT", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--target", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--delay-ms", type=float, default=10.0)
    p.add_argument("--rate-mbit", type=float, default=100.0)
    try:
        asyncio.run(serve(p.parse_args()))
    except KeyboardInterrupt:
        sys.exit(0)


if __name__ == "__main__":
    main()
