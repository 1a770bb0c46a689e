"""A viewer-hub service's socket for tests: python3-websockets on 127.0.0.1.

Prints "listening <port>" once it serves; for every text message it receives
"recv <monotonic ns> <text>" (the messages are one line each), and "closed
<code>" when a connection ends. On each connection it first sends every
--send text in order; with --chatter S it then sends --chatter-text every S
seconds until the connection ends.
"""
import argparse
import asyncio
import sys
import time

import websockets


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--send", action="append", default=[])
    parser.add_argument("--chatter", type=float, default=0.0)
    parser.add_argument("--chatter-text", default='{"payload":null,"type":"noise"}')
    args = parser.parse_args()

    async def chatter(ws):
        while True:
            await asyncio.sleep(args.chatter)
            await ws.send(args.chatter_text)

    async def handler(ws, path=None):
        task = None
        try:
            for text in args.send:
                await ws.send(text)
            if args.chatter > 0:
                task = asyncio.ensure_future(chatter(ws))
            async for message in ws:
                if isinstance(message, str):
                    print("recv", time.monotonic_ns(), message, flush=True)
        except websockets.exceptions.ConnectionClosed:
            pass
        finally:
            if task is not None:
                task.cancel()
            await ws.wait_closed()
            print("closed", ws.close_code, flush=True)

    async def serve():
        async with websockets.serve(handler, "127.0.0.1", 0, ping_interval=None,
                                    max_size=1 << 24, compression=None) as server:
            port = server.sockets[0].getsockname()[1]
            print("listening", port, flush=True)
            await asyncio.Future()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
