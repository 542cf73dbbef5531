"""The peers of the frame memory benchmark (frame_memory_bench.cpp): hostile apps whose requests
carry XML parts as large as the service takes, and an innocent app of another address that asks
for the printer list meanwhile. Prints one summary line of "name value" fields, the bench's to
print.

`addresses` x `per-address` connections (from 127.1.0.1 on) each read the hello and send
`frames` printer list requests, one after the other, whose XML part carries `xml-bytes` in an
element the service ignores, plain or compressed (16 MiB of one byte inflate from about 16 KB),
and read each answer. Meanwhile the innocent app, from the address after them, asks for the
printer list again and again until every hostile frame is answered; the worst of its answer
times is reported.

With `--reset-after S` the hostile connections instead send one such frame each (unsigned), reset the
connection (RST) S seconds later and start again, for `--seconds`, while the innocent app
connects again and again: the worst time to its greeting (the hello) and to its printer list's
answer are reported.

With `--innocent-xml-bytes N` the innocent app's printer list requests are themselves padded to N
bytes (plain), large enough to be read on the service's workers beside the hostile frames. With
`--unsigned` the hostile frames are one unsigned frame written once (inflated and read as any
other before the peer check refuses it), so that the peers spend no time making frames.

    frame_memory_bench_client.py --constants FILE --port N [--compressed] [--addresses 1]
        [--per-address 4] [--frames 2] [--xml-bytes 16773120] [--limit 300]
        [--reset-after 0.15 --seconds 20] [--innocent-xml-bytes 2097152] [--unsigned]
"""

import argparse
import socket
import struct
import threading
import time
from collections import Counter

from app_addresses import connect, source_address
from arriving_bench_client import FEATURES, answer_label
import envelope_client as ec


def padded_list(client, arguments, xml_bytes=None, compressed=None):
    """A printer list request frame whose XML part is padded to about `xml-bytes`."""
    xml_bytes = arguments.xml_bytes if xml_bytes is None else xml_bytes
    compressed = arguments.compressed if compressed is None else compressed
    digest = ec.request_digest(arguments.constants, client.run_id, client.MODEL, client.challenge, b"")
    xml = ec.build_xml("printerList", client.header_elements(digest) + [("pad", "p" * xml_bytes)])
    return ec.write_frame(xml, compress=compressed)


def innocent_list(arguments, address):
    """One printer list request from the address: its answer's label and its seconds."""
    started = time.monotonic()
    try:
        sock = connect(arguments.port, source_address(address), timeout=60)
    except OSError as e:
        return "connect-failed:%s" % e.strerror, time.monotonic() - started
    transport = ec.SocketTransport(sock)
    try:
        client = ec.Client(transport, arguments.constants, features=FEATURES)
        client.read_hello()
        if arguments.innocent_xml_bytes:
            transport.send(padded_list(client, arguments, arguments.innocent_xml_bytes, False))
            return answer_label(client.receive()), time.monotonic() - started
        return answer_label(client.request("printerList")), time.monotonic() - started
    except (OSError, ec.ProtocolError) as e:
        return "failed:%s" % e, time.monotonic() - started
    finally:
        transport.close()


def innocent_greeting(arguments, address):
    """The seconds to the greeting and to the printer list's answer, and the answer's label."""
    started = time.monotonic()
    greeted = None
    try:
        sock = connect(arguments.port, source_address(address), timeout=60)
    except OSError as e:
        return "connect-failed:%s" % e.strerror, None, time.monotonic() - started
    transport = ec.SocketTransport(sock)
    try:
        client = ec.Client(transport, arguments.constants, features=FEATURES)
        client.read_hello()
        greeted = time.monotonic() - started
        return answer_label(client.request("printerList")), greeted, time.monotonic() - started
    except (OSError, ec.ProtocolError) as e:
        return "failed:%s" % e, greeted, time.monotonic() - started
    finally:
        transport.close()


def run_resets(arguments):
    a = arguments
    deadline = time.monotonic() + a.seconds
    lock = threading.Lock()
    counts = Counter()
    # One frame for every connection, written once: unsigned, it is inflated and read as any
    # other before the peer check refuses it, and the peers spend no time making frames.
    xml = ec.build_xml("printerList", [("pad", "p" * a.xml_bytes)])
    frame = ec.write_frame(xml, compress=True)

    def resetting(address):
        while time.monotonic() < deadline:
            try:
                sock = connect(a.port, source_address(address), timeout=30)
            except OSError:
                with lock:
                    counts["connect-failed"] += 1
                time.sleep(0.05)
                continue
            transport = ec.SocketTransport(sock)
            try:
                client = ec.Client(transport, a.constants, features=FEATURES)
                client.read_hello()
                transport.send(frame)
                with lock:
                    counts["frames"] += 1
                time.sleep(a.reset_after)
            except (OSError, ec.ProtocolError):
                with lock:
                    counts["failed"] += 1
            finally:
                # A reset, not a close: the server learns of it on its next read or write.
                try:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                except OSError:
                    pass
                transport.close()

    threads = [threading.Thread(target=resetting, args=(n,), daemon=True)
               for n in range(a.addresses) for _ in range(a.per_address)]
    for thread in threads:
        thread.start()
    # The flood's first frames are under way before the innocent app starts asking.
    time.sleep(min(2.0, a.seconds / 4))
    innocent = Counter()
    worst_greeting = 0.0
    worst_answer = 0.0
    while time.monotonic() < deadline:
        label, greeted, seconds = innocent_greeting(a, a.addresses)
        innocent[label] += 1
        worst_greeting = max(worst_greeting, greeted if greeted is not None else seconds)
        worst_answer = max(worst_answer, seconds)
        time.sleep(0.05)
    for thread in threads:
        thread.join(30)
    others = dict((k, v) for k, v in counts.items() if k != "frames")
    print("reset flood %d connections frames %d %s innocent %s worst greeting %.2f s worst answer %.2f s" %
          (len(threads), counts["frames"], others or "{}", dict(innocent) or "{}", worst_greeting, worst_answer))


def run(arguments):
    a = arguments
    start = time.monotonic()
    deadline = start + a.limit
    answers = []
    lock = threading.Lock()
    sent = [0]
    same = None
    if a.unsigned:
        xml = ec.build_xml("printerList", [("pad", "p" * a.xml_bytes)])
        same = ec.write_frame(xml, compress=a.compressed)

    def converse(address):
        labels = []
        try:
            sock = connect(a.port, source_address(address), timeout=a.limit)
            transport = ec.SocketTransport(sock)
            try:
                client = ec.Client(transport, a.constants, features=FEATURES)
                client.read_hello()
                for _ in range(a.frames):
                    frame = same if same is not None else padded_list(client, a)
                    with lock:
                        sent[0] += len(frame)
                    transport.send(frame)
                    labels.append(answer_label(client.receive()))
            finally:
                transport.close()
        except (OSError, ec.ProtocolError) as e:
            labels.append("failed:%s" % e)
        with lock:
            answers.extend(labels)

    threads = [threading.Thread(target=converse, args=(n,), daemon=True)
               for n in range(a.addresses) for _ in range(a.per_address)]
    for thread in threads:
        thread.start()
    innocent = Counter()
    worst = 0.0
    while any(t.is_alive() for t in threads) and time.monotonic() < deadline:
        label, seconds = innocent_list(a, a.addresses)
        innocent[label] += 1
        worst = max(worst, seconds)
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    print("frames %d answers %s sent-MiB %.1f lasted-s %.1f innocent %s worst answer %.2f s" %
          (len(threads) * a.frames, dict(Counter(answers)) or "{}", sent[0] / (1 << 20),
           time.monotonic() - start, dict(innocent) or "{}", worst))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--compressed", action="store_true")
    parser.add_argument("--addresses", type=int, default=1)
    parser.add_argument("--per-address", type=int, default=4)
    parser.add_argument("--frames", type=int, default=2)
    parser.add_argument("--xml-bytes", type=int, default=(16 << 20) - 4096)
    parser.add_argument("--limit", type=float, default=300)
    parser.add_argument("--reset-after", type=float)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--innocent-xml-bytes", type=int, default=0)
    parser.add_argument("--unsigned", action="store_true")
    arguments = parser.parse_args()
    arguments.constants = ec.Constants(arguments.constants)
    if arguments.reset_after is not None:
        run_resets(arguments)
    else:
        run(arguments)


if __name__ == "__main__":
    main()
