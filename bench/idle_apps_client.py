"""The apps' side of the idle apps benchmark: `idle` conversations opened and held, each after
reading its hello, then `probes` more one after another, each reading its hello and asking for
the printer list, timed from its connect to the answer. The idle ones come from many loopback
addresses, `per-address` from each (127.1.0.1, 127.1.0.2, ...), as phones each have their own;
the probes come from 127.0.0.1. Prints "held <n> seconds <s>,<s>,... answer <type>" (the type of
the last probe's answer, or "failed:<error>").

    idle_apps_client.py --constants FILE --port N [--idle 1000] [--per-address 4] [--probes 5]
"""

import argparse
import os
import resource
import sys
import time

from app_addresses import connect, source_address

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--idle", type=int, default=1000)
    parser.add_argument("--per-address", type=int, default=4)
    parser.add_argument("--probes", type=int, default=5)
    arguments = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = arguments.idle + 64
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    constants = ec.Constants(arguments.constants)

    held = []
    for i in range(arguments.idle):
        transport = ec.SocketTransport(connect(arguments.port, source_address(i // arguments.per_address)))
        try:
            ec.Client(transport, constants).read_hello()
        except (OSError, ec.ProtocolError):
            transport.close()
            break
        held.append(transport)

    seconds = []
    answer = "none"
    for _ in range(arguments.probes):
        started = time.monotonic()
        transport = None
        try:
            transport = ec.SocketTransport(connect(arguments.port))
            client = ec.Client(transport, constants)
            client.read_hello()
            answer = client.request("printerList").type
        except (OSError, ec.ProtocolError) as error:
            answer = "failed:%s" % type(error).__name__
        seconds.append(time.monotonic() - started)
        if transport:
            transport.close()
    print("held %d seconds %s answer %s" % (len(held), ",".join("%.4f" % s for s in seconds), answer))
    for t in held:
        t.close()


if __name__ == "__main__":
    main()
