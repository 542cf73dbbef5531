"""The apps' side of the clip benchmark against the running service: one app sends a clip of
`items` one-byte items all named alike and waits for its "success"; meanwhile another app asks for
the printer list again and again, one request at a time, from before the clip is sent until it is
answered. Prints "clip <seconds> answer <type> lists <n> longest <seconds>": the clip's time from
its first byte sent to its answer, and the longest time a printer list waited for its answer.

    clip_bench_client.py --constants FILE --port N --sender NAME [--items 10000]
"""

import argparse
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


def connect(port, constants):
    sock = socket.create_connection(("127.0.0.1", port), timeout=120)
    client = ec.Client(ec.SocketTransport(sock), constants)
    client.read_hello()
    return client


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--sender", required=True)
    parser.add_argument("--items", type=int, default=10000)
    arguments = parser.parse_args()
    constants = ec.Constants(arguments.constants)

    clipper = connect(arguments.port, constants)
    other = connect(arguments.port, constants)
    frame = clipper.request_frame("sendClip", body=ec.clip_stream([("public.data", "same.bin", b"x")] * arguments.items),
                                  elements=[("name", arguments.sender)])
    done = threading.Event()
    waits = []

    def ask_printers():
        while not done.is_set():
            started = time.monotonic()
            if other.request("printerList").type != "printerList":
                waits.append(float("inf"))
                return
            waits.append(time.monotonic() - started)

    # The other app is answered once before the clip starts, so its own first request is not
    # counted against the clip.
    other.request("printerList")
    asker = threading.Thread(target=ask_printers)
    asker.start()
    started = time.monotonic()
    clipper.transport.send(frame)
    answer = clipper.receive().type
    seconds = time.monotonic() - started
    done.set()
    asker.join()
    print("clip %.4f answer %s lists %d longest %.4f" % (seconds, answer, len(waits), max(waits or [0])))


if __name__ == "__main__":
    main()
