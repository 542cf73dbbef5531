"""The apps' side of the request benchmark: `count` conversations, `parallel` at a time, each
reading the hello, sending one print request with the document and closing after its answer.
Prints "ok <successes> seconds <elapsed>" and, for the first answers that are not "success",
their elements.

The conversations come from many loopback addresses, `per-address` from each (127.1.0.1,
127.1.0.2, ...), as phones each have their own, and no address is used again: the service serves
only so many conversations at once from one address, and one that closes and at once connects
again can reach it before it has seen the close.

With --numbered each request goes under a name of its own, "<stem>-<n><extension>" from n = 1; with
--seconds no request starts once that many seconds have passed (--count is then the most); with
--list each success is printed as "success <name>"; --address-base moves the first loopback address
on, so that apps sending side by side do not share one.

With --stream the document is not held in memory: each conversation sends the request's head and
then the file in 1 MiB reads into one buffer, as `socat -b 1M` sends a file, so that a large
document's time is the server's and the socket's, not that of building a frame of its size.

    request_bench_client.py --constants FILE --port N --printer NAME --file PATH
                            [--count 1000] [--parallel 32] [--per-address 4] [--name bench.jpg]
                            [--stream] [--format JPEG] [--numbered] [--seconds S] [--list]
                            [--address-base N]
"""

import argparse
import os
import sys
import time
from concurrent.futures import ThreadPoolExecutor

from app_addresses import connect, source_address

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


STREAM_CHUNK = 1 << 20


def send_streamed(client, transport, path, elements):
    """The print request with the file as its body, read a chunk at a time into one buffer."""
    with open(path, "rb") as f:
        length = os.fstat(f.fileno()).st_size
        transport.send(client.request_head("print", length, f.read(30), elements))
        f.seek(0)
        chunk = bytearray(STREAM_CHUNK)
        view = memoryview(chunk)
        while True:
            n = f.readinto(chunk)
            if not n:
                break
            transport.socket.sendall(view[:n])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--parallel", type=int, default=32)
    parser.add_argument("--per-address", type=int, default=4)
    parser.add_argument("--name", default="bench.jpg")
    parser.add_argument("--stream", action="store_true")
    parser.add_argument("--format", default="JPEG")
    parser.add_argument("--numbered", action="store_true")
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--address-base", type=int, default=0)
    arguments = parser.parse_args()
    body = b""
    if not arguments.stream:
        with open(arguments.file, "rb") as f:
            body = f.read()
    constants = ec.Constants(arguments.constants)
    stem, extension = os.path.splitext(arguments.name)

    def name_of(i):
        return "%s-%d%s" % (stem, i + 1, extension) if arguments.numbered else arguments.name

    def one(i):
        if arguments.seconds > 0 and time.monotonic() - started > arguments.seconds:
            return "skipped", None
        elements = ec.print_elements(arguments.printer, name_of(i), arguments.format, 1)
        address = arguments.address_base + i // arguments.per_address
        sock = connect(arguments.port, source_address(address), timeout=120)
        transport = ec.SocketTransport(sock)
        try:
            client = ec.Client(transport, constants)
            client.read_hello()
            if arguments.stream:
                send_streamed(client, transport, arguments.file, elements)
                answer = client.receive()
            else:
                answer = client.request("print", body=body, elements=elements)
            return answer.type, answer.elements
        finally:
            transport.close()

    started = time.monotonic()
    with ThreadPoolExecutor(max_workers=arguments.parallel) as pool:
        answers = list(pool.map(one, range(arguments.count)))
    elapsed = time.monotonic() - started
    successes = sum(1 for kind, _ in answers if kind == "success")
    print("ok %d seconds %.3f" % (successes, elapsed))
    if arguments.list:
        for i, (kind, _) in enumerate(answers):
            if kind == "success":
                print("success %s" % name_of(i))
    for kind, elements in [a for a in answers if a[0] not in ("success", "skipped")][:3]:
        print("answer %s %r" % (kind, elements))


if __name__ == "__main__":
    main()
