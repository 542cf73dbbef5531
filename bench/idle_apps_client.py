"""The apps' side of the idle apps benchmark: `idle` conversations opened and held, each after
reading its hello, then one more that reads its hello and asks for the printer list, timed from
its connect to the answer. Prints "held <n> seconds <s> answer <type>".

    idle_apps_client.py --constants FILE --port N [--idle 1000]
"""

import argparse
import os
import resource
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--idle", type=int, default=1000)
    arguments = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = arguments.idle + 64
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    constants = ec.Constants(arguments.constants)

    held = []
    for _ in range(arguments.idle):
        sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=60)
        transport = ec.SocketTransport(sock)
        try:
            ec.Client(transport, constants).read_hello()
        except (OSError, ec.ProtocolError):
            transport.close()
            break
        held.append(transport)

    started = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=60)
    transport = ec.SocketTransport(sock)
    try:
        client = ec.Client(transport, constants)
        client.read_hello()
        answer = client.request("printerList").type
    except (OSError, ec.ProtocolError) as error:
        answer = "failed:%s" % type(error).__name__
    elapsed = time.monotonic() - started
    print("held %d seconds %.4f answer %s" % (len(held), elapsed, answer))
    transport.close()
    for t in held:
        t.close()


if __name__ == "__main__":
    main()
