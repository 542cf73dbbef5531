"""A proxy between a CUPS client and cupsd, each over a Unix socket, that holds the answer to the
first Send-Document it carries until it is told to let it go: cupsd has taken the document (the
whole request went through), only its answer is late, as from a busy cupsd or a slow disk.

    cups_holding_proxy.py LISTEN_SOCKET CUPSD_SOCKET RELEASE_FILE

It writes "held" to standard output once it holds the answer, and lets the answer go once
RELEASE_FILE exists. Every other request and answer passes at once."""

import asyncio
import os
import sys

SEND_DOCUMENT = 0x0006


class RequestReader:
    """Follows the HTTP requests of one connection as their bytes pass, to tell the IPP operation
    of each and when its body has ended."""

    def __init__(self):
        self.buffer = b""
        self.state = "head"
        self.chunked = False
        self.left = 0
        self.body_start = b""
        self.operation = None

    def feed(self, data):
        """The operations of the requests that these bytes complete."""
        self.buffer += data
        done = []
        while True:
            if self.state == "head":
                end = self.buffer.find(b"\r\n\r\n")
                if end < 0:
                    return done
                head = self.buffer[:end].decode("latin-1").lower().split("\r\n")
                self.buffer = self.buffer[end + 4:]
                fields = dict(line.split(":", 1) for line in head[1:] if ":" in line)
                self.chunked = "chunked" in fields.get("transfer-encoding", "")
                self.left = int(fields.get("content-length", "0").strip() or 0)
                self.body_start = b""
                self.operation = None
                self.state = "size" if self.chunked else "data"
                if not self.chunked and self.left == 0:
                    done.append(None)
                    self.state = "head"
            elif self.state == "size":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return done
                self.left = int(self.buffer[:end].split(b";")[0], 16)
                self.buffer = self.buffer[end + 2:]
                self.state = "data" if self.left > 0 else "trailer"
            elif self.state == "trailer":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return done
                line = self.buffer[:end]
                self.buffer = self.buffer[end + 2:]
                if line == b"":
                    done.append(self.operation)
                    self.state = "head"
            elif self.state == "data":
                if not self.buffer:
                    return done
                take = self.buffer[: self.left]
                self.buffer = self.buffer[len(take):]
                self.left -= len(take)
                if len(self.body_start) < 4:
                    self.body_start += take[: 4 - len(self.body_start)]
                    if len(self.body_start) == 4:
                        self.operation = int.from_bytes(self.body_start[2:4], "big")
                if self.left == 0:
                    if self.chunked:
                        self.state = "chunk-end"
                    else:
                        done.append(self.operation)
                        self.state = "head"
            elif self.state == "chunk-end":
                if len(self.buffer) < 2:
                    return done
                self.buffer = self.buffer[2:]
                self.state = "size"


class Proxy:
    def __init__(self, cupsd, release):
        self.cupsd = cupsd
        self.release = release
        self.held_one = False

    async def released(self):
        while not os.path.exists(self.release):
            await asyncio.sleep(0.05)

    async def serve(self, client_in, client_out):
        server_in, server_out = await asyncio.open_unix_connection(self.cupsd)
        hold = asyncio.Event()
        reader = RequestReader()

        async def upstream():
            while data := await client_in.read(65536):
                # The hold is set before cupsd can see the end of the request it answers.
                if SEND_DOCUMENT in reader.feed(data) and not self.held_one:
                    self.held_one = True
                    hold.set()
                server_out.write(data)
                await server_out.drain()
            server_out.close()

        async def downstream():
            while data := await server_in.read(65536):
                if hold.is_set():
                    print("held", flush=True)
                    await self.released()
                    hold.clear()
                client_out.write(data)
                await client_out.drain()
            client_out.close()

        await asyncio.gather(upstream(), downstream(), return_exceptions=True)


async def main():
    listen, cupsd, release = sys.argv[1:4]
    proxy = Proxy(cupsd, release)
    server = await asyncio.start_unix_server(proxy.serve, listen)
    os.chmod(listen, 0o777)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
