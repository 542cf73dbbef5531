"""The peers of the check flood of the LAN shares benchmark (lan_check_flood.h): one hostile
device of an IPv6 /64 (its addresses bound with IP_FREEBIND, the /64 routed to loopback in the
bench's network namespace) floods the printer authorisation of a service whose directory answers
each bind seconds late, while a new device of another network tries to print. Prints one summary
line, the bench's to print.

The user prints once from her own device (127.0.0.2) with her right password, before anything
else. Then `threads` conversations of the /64 each print to the printer that needs
authorisation, again as soon as answered, every time from a fresh address of the /64 with a fresh
user name and a wrong password. From `warm-up` seconds on, a new device of the user's from the
LAN's IPv4 (a new address and run id each time) prints there with her right password, one try
after another, a second apart, until `limit` seconds have passed; a try gets in when its print
is "success", and its wait is the seconds from its connection to that answer.

    lan_check_flood_client.py --constants FILE --port N --lan PREFIX --secure NAME --user NAME
        --password TEXT [--threads 300] [--warm-up 5] [--limit 60]
"""

import argparse
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402
from lan_shares_bench_client import connect, label  # noqa: E402

FEATURES = "UZPRA"
TEXT = b"Hello from the check flood.\n"


def print_as(arguments, source, user_name, password):
    """One print from a new conversation of `source`: its outcome and the seconds it took."""
    started = time.monotonic()
    transport = None
    try:
        transport = ec.SocketTransport(connect(arguments, source))
        client = ec.Client(transport, arguments.constants, features=FEATURES)
        client.read_hello()
        answer = client.print_request(arguments.secure, TEXT, file_name="note.txt", document_format="TEXT",
                                      user_name=user_name, password=password)
        outcome = label(answer)
    except (OSError, ec.ProtocolError) as e:
        outcome = "failed:%s" % type(e).__name__
    finally:
        if transport:
            transport.close()
    return outcome, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    for name in ("--constants", "--lan", "--secure", "--user", "--password"):
        parser.add_argument(name, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--threads", type=int, default=300)
    parser.add_argument("--warm-up", type=float, default=5)
    parser.add_argument("--limit", type=float, default=60)
    a = parser.parse_args()
    a.constants = ec.Constants(a.constants)

    known, known_seconds = print_as(a, "127.0.0.2", a.user, a.password)
    start = time.monotonic()
    deadline = start + a.limit
    lock = threading.Lock()
    counter = [0]
    answers = {}

    def flood():
        while time.monotonic() < deadline:
            with lock:
                counter[0] += 1
                n = counter[0]
            source = "%s::%x:%x" % (a.lan, (n >> 16) + 1, n & 0xFFFF)
            outcome, _ = print_as(a, source, "guess%d" % n, "wrong-%d" % n)
            with lock:
                answers[outcome] = answers.get(outcome, 0) + 1

    threads = [threading.Thread(target=flood, daemon=True) for _ in range(a.threads)]
    for thread in threads:
        thread.start()
    time.sleep(a.warm_up)
    waits = []
    refusals = {}
    worst = 0.0
    tries = 0
    while time.monotonic() < deadline:
        tries += 1
        outcome, seconds = print_as(a, "127.0.3.%d" % (1 + tries % 250), a.user, a.password)
        worst = max(worst, seconds)
        if outcome == "success":
            waits.append(seconds)
        else:
            refusals[outcome] = refusals.get(outcome, 0) + 1
        time.sleep(1)
    for thread in threads:
        thread.join(120)
    refused = ""
    if refusals:
        refused = " (" + ", ".join("%s %d" % item for item in sorted(refusals.items())) + ")"
    print("the user's own device first: %s in %.2f s; hostile %d conversations, %d prints %s; "
          "new IPv4 device %d of %d tries in, worst %.2f s%s; its waits: %s s" %
          (known, known_seconds, a.threads, counter[0], dict(sorted(answers.items())), len(waits), tries, worst,
           refused, " ".join("%.1f" % w for w in waits)))

if __name__ == "__main__":
    main()
