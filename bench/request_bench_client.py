"""The apps' side of the request benchmark: `count` conversations, `parallel` at a time, each
reading the hello, sending one print request with the document and closing after its answer.
Prints "ok <successes> seconds <elapsed>" and, for the first answers that are not "success",
their elements.

    request_bench_client.py --constants FILE --port N --printer NAME --file PATH
                            [--count 1000] [--parallel 32] [--name bench.jpg]
"""

import argparse
import os
import socket
import sys
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--parallel", type=int, default=32)
    parser.add_argument("--name", default="bench.jpg")
    arguments = parser.parse_args()
    with open(arguments.file, "rb") as f:
        body = f.read()
    constants = ec.Constants(arguments.constants)
    elements = ec.print_elements(arguments.printer, arguments.name, "JPEG", 1)

    def one(_):
        sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=120)
        transport = ec.SocketTransport(sock)
        try:
            client = ec.Client(transport, constants)
            client.read_hello()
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
    for kind, elements in [a for a in answers if a[0] != "success"][:3]:
        print("answer %s %r" % (kind, elements))


if __name__ == "__main__":
    main()
