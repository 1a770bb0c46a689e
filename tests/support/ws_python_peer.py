"""An independent WebSocket peer for tests: python3-websockets on 127.0.0.1.

Prints "listening <port>" once it serves, and "closed <code>" when a
connection ends (the close code it received: 1005 for a close frame without
a code, 1006 for none). Echoes every message, except the text commands
"cmd:close:<code>", "cmd:ping:<payload>", "cmd:pongs" (answers "pongs:" and
the payload of the ping the client answered), "cmd:drop" and "cmd:fragments".
"""
import argparse
import asyncio
import ssl
import sys

import websockets


async def handler(ws, path=None):
    pong_waiter = None
    pinged = ""
    try:
        async for message in ws:
            if isinstance(message, str) and message.startswith("cmd:"):
                command = message[4:]
                if command.startswith("close:"):
                    await ws.close(code=int(command[6:]), reason="bye")
                elif command.startswith("ping:"):
                    pong_waiter = await ws.ping(command[5:].encode())
                    pinged = command[5:]
                elif command == "drop":
                    ws.transport.abort()
                elif command == "pongs":
                    if pong_waiter is not None:
                        await asyncio.wait_for(pong_waiter, 10)
                        await ws.send("pongs:" + pinged)
                    else:
                        await ws.send("pongs:")
                elif command == "fragments":
                    await ws.send(iter(["frag-one ", "frag-two ", "frag-three"]))
                continue
            await ws.send(message)
    except websockets.exceptions.ConnectionClosed:
        pass
    finally:
        await ws.wait_closed()
        print("closed", ws.close_code, flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    async with websockets.serve(handler, "127.0.0.1", 0, ssl=context, ping_interval=None,
                                max_size=1 << 24, compression=None) as server:
        port = server.sockets[0].getsockname()[1]
        print("listening", port, flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
