"""A proxy between a CUPS client and cupsd, each over a Unix socket, that misbehaves in the first
Send-Document it carries, in one of three ways (MODE, "hold" when not given):

- hold: holds the answer until it is told to let it go: cupsd has taken the document (the whole
  request went through), only its answer is late, as from a busy cupsd or a slow disk. It writes
  "held" once it holds the answer, and lets it go once RELEASE_FILE exists.
- close: passes the document's bytes (up to the end of its last piece, a chunk shorter than the
  client's 1 MiB pieces) and then closes both connections before the closing chunk, as a cupsd
  that restarts at the end of a send. It writes "closed".
- stall: passes the request's head and first bytes and then stops answering on that connection
  (reads nothing more, writes nothing), as a cupsd that hangs on one client. It writes "stalled".
- slow: passes the request at SLOW_RATE bytes a second (64 KiB when not given), as a cupsd
  reached over a slow link; its answer passes at once. It writes "slowed".
- slow-to: passes every Send-Document to the queue PRINTER at SLOW_RATE bytes a second, as the
  link to one printer of several that crawls; the others pass at once. It writes "slowed" once.
- drop: once RELEASE_FILE exists, passes the next SLOW_RATE Send-Documents (3 when not given)
  whole and then closes both connections instead of passing cupsd's answer: cupsd has the
  document, its answer is lost. It writes "dropped <n>" for each.
- late: holds each piece of every answer for SLOW_RATE milliseconds (1000 when not given) until
  RELEASE_FILE exists, as a cupsd slow to answer any request. It writes "late" once.

    cups_holding_proxy.py LISTEN_SOCKET CUPSD_SOCKET RELEASE_FILE [MODE [SLOW_RATE [PRINTER]]]

Every other request and answer passes at once (in every mode but "late")."""

import asyncio
import os
import sys

SEND_DOCUMENT = 0x0006
# The pieces a client sends a document in; a shorter one is its last.
LAST_PIECE = 1 << 20
# How much of a request's IPP message is kept to find its printer in.
MESSAGE_HEAD = 8192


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
        # Bytes taken from the stream so far, and where the closing chunk of the first
        # Send-Document begins in it (None until it is seen).
        self.taken = 0
        # Where the data of the first Send-Document's last piece (a chunk shorter than the
        # client's 1 MiB pieces) ends in the stream (None until it is seen).
        self.last_piece_end = None
        self.piece = 0
        self.chunks = 0
        # The first bytes of the current request's IPP message (its operation's attributes).
        self.message = b""

    def take(self, count):
        self.buffer = self.buffer[count:]
        self.taken += count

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
                self.take(end + 4)
                fields = dict(line.split(":", 1) for line in head[1:] if ":" in line)
                self.chunked = "chunked" in fields.get("transfer-encoding", "")
                self.left = int(fields.get("content-length", "0").strip() or 0)
                self.body_start = b""
                self.message = b""
                self.operation = None
                self.chunks = 0
                self.state = "size" if self.chunked else "data"
                if not self.chunked and self.left == 0:
                    done.append(None)
                    self.state = "head"
            elif self.state == "size":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return done
                self.left = int(self.buffer[:end].split(b";")[0], 16)
                self.piece = self.left
                self.chunks += 1
                self.take(end + 2)
                self.state = "data" if self.left > 0 else "trailer"
            elif self.state == "trailer":
                end = self.buffer.find(b"\r\n")
                if end < 0:
                    return done
                line = self.buffer[:end]
                self.take(end + 2)
                if line == b"":
                    done.append(self.operation)
                    self.state = "head"
            elif self.state == "data":
                if not self.buffer:
                    return done
                take = self.buffer[: self.left]
                self.take(len(take))
                self.left -= len(take)
                if self.chunks <= 1 and len(self.message) < MESSAGE_HEAD:
                    self.message += take[: MESSAGE_HEAD - len(self.message)]
                if len(self.body_start) < 4:
                    self.body_start += take[: 4 - len(self.body_start)]
                    if len(self.body_start) == 4:
                        self.operation = int.from_bytes(self.body_start[2:4], "big")
                if self.left == 0:
                    # The request's first chunk is its IPP message; the document's pieces follow.
                    if (self.chunked and self.operation == SEND_DOCUMENT and self.chunks > 1
                            and 0 < self.piece < LAST_PIECE and self.last_piece_end is None):
                        self.last_piece_end = self.taken
                    if self.chunked:
                        self.state = "chunk-end"
                    else:
                        done.append(self.operation)
                        self.state = "head"
            elif self.state == "chunk-end":
                if len(self.buffer) < 2:
                    return done
                self.take(2)
                self.state = "size"


class Proxy:
    def __init__(self, cupsd, release, mode, rate=65536, printer=""):
        self.rate = rate
        self.printer = ("/printers/" + printer).encode()
        self.cupsd = cupsd
        self.release = release
        self.mode = mode
        self.held_one = False
        self.broke_one = False
        self.dropped = 0

    async def released(self):
        while not os.path.exists(self.release):
            await asyncio.sleep(0.05)

    async def trickle(self, out, data):
        """Writes the bytes a slice at a time, each after its share of the second."""
        for at in range(0, len(data), 4096):
            out.write(data[at:at + 4096])
            await out.drain()
            await asyncio.sleep(len(data[at:at + 4096]) / self.rate)

    async def serve(self, client_in, client_out):
        server_in, server_out = await asyncio.open_unix_connection(self.cupsd)
        hold = asyncio.Event()
        reader = RequestReader()

        # This connection carries the Send-Document that misbehaves.
        broken = False
        # The answer on its way back is lost.
        dropping = False

        async def upstream():
            nonlocal broken
            fed = 0
            slowing = False
            nonlocal dropping
            while data := await client_in.read(65536):
                if self.mode == "drop":
                    # Marked before cupsd can see the end of the request it answers.
                    if SEND_DOCUMENT in reader.feed(data):
                        if os.path.exists(self.release) and self.dropped < self.rate:
                            self.dropped += 1
                            dropping = True
                            print("dropped", self.dropped, flush=True)
                    server_out.write(data)
                    await server_out.drain()
                    continue
                if self.mode == "slow-to":
                    reader.feed(data)
                    if reader.operation == SEND_DOCUMENT and self.printer in reader.message:
                        if not self.broke_one:
                            self.broke_one = True
                            print("slowed", flush=True)
                        await self.trickle(server_out, data)
                    else:
                        server_out.write(data)
                        await server_out.drain()
                    continue
                if self.mode == "slow" and (slowing or not self.broke_one):
                    ended = reader.feed(data)
                    if not slowing and reader.operation == SEND_DOCUMENT:
                        self.broke_one = slowing = True
                        print("slowed", flush=True)
                    if slowing:
                        await self.trickle(server_out, data)
                        slowing = SEND_DOCUMENT not in ended
                        continue
                if self.mode in ("close", "stall") and not self.broke_one:
                    reader.feed(data)
                    if self.mode == "close" and reader.last_piece_end is not None:
                        # The document's bytes, then both ends go: its closing chunk never
                        # reaches cupsd, and the client's own write of it finds no peer.
                        self.broke_one = broken = True
                        server_out.write(data[: reader.last_piece_end - fed])
                        await server_out.drain()
                        print("closed", flush=True)
                        server_out.close()
                        client_out.close()
                        return
                    if self.mode == "stall" and reader.operation == SEND_DOCUMENT:
                        self.broke_one = broken = True
                        server_out.write(data)
                        await server_out.drain()
                        print("stalled", flush=True)
                        # Neither reads nor answers again; the connections stay open.
                        await asyncio.Event().wait()
                    fed += len(data)
                    server_out.write(data)
                    await server_out.drain()
                    continue
                # The hold is set before cupsd can see the end of the request it answers.
                if self.mode == "hold" and SEND_DOCUMENT in reader.feed(data) and not self.held_one:
                    self.held_one = True
                    hold.set()
                server_out.write(data)
                await server_out.drain()
            server_out.close()

        async def downstream():
            while data := await server_in.read(65536):
                if broken:
                    await asyncio.Event().wait()
                if dropping:
                    server_out.close()
                    client_out.close()
                    return
                if self.mode == "late" and not os.path.exists(self.release):
                    if not self.held_one:
                        self.held_one = True
                        print("late", flush=True)
                    await asyncio.sleep(self.rate / 1000)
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
    mode = sys.argv[4] if len(sys.argv) > 4 else "hold"
    rate = int(sys.argv[5]) if len(sys.argv) > 5 else {"drop": 3, "late": 1000}.get(mode, 65536)
    printer = sys.argv[6] if len(sys.argv) > 6 else ""
    proxy = Proxy(cupsd, release, mode, rate, printer)
    server = await asyncio.start_unix_server(proxy.serve, listen)
    os.chmod(listen, 0o777)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
