"""The peers of the arriving-bytes benchmark (arriving_bench.cpp): hostile apps that hold print
bodies on the service's disk, and an innocent app of another address whose print must still be
queued. Prints one summary line of "name value" fields, the bench's to print.

trickle: `addresses` x `per-address` connections (from 127.1.0.1 on), each reads the hello and
announces a print body of `announce` bytes, sends `burst` bytes of it at full speed, then
`trickle-bytes` (one) every `pace` seconds, until the server closes the connection or `limit` seconds have passed
since the start. Once every connection has sent its burst (or closed), and again at the end, the
innocent app prints a short text and a 1 MiB one from the address after them.

compressed: `addresses` x `per-address` connections each send one compressed print whose body of
`size` bytes (one repeated byte) inflates to nearly `inflated-bytes`, to a printer that needs
authorisation, with a wrong password, all at once: each waits for the refusal pause with what it
inflated to. Meanwhile the innocent app prints a short text and one of `innocent-size` bytes, one
after the other, again and again, until every hostile print is answered; the worst of its answer
times is reported.

pipeline: one connection sends `count` complete prints of `size` bytes each, back to back, to a
printer that needs authorisation, with a wrong password; its answers are read as they come.
After the `innocent-after`-th answer the innocent app prints the same two texts from another
address. Ends when every print is answered, the server closes, or `limit` seconds have passed.

    arriving_bench_client.py --constants FILE --port N --printer NAME --innocent-printer NAME
        trickle [--addresses 1] [--per-address 16] [--announce BYTES] [--burst BYTES]
                [--pace 10] [--trickle-bytes 1] [--limit 150]
    arriving_bench_client.py ... pipeline --user NAME --password TEXT [--count 40]
                [--size BYTES] [--innocent-after 12] [--limit 300]
    arriving_bench_client.py ... compressed --user NAME --password TEXT [--addresses 4]
                [--per-address 16] [--size BYTES] [--limit 300]
(every probe takes [--innocent-size BYTES], 1 MiB unless told, for the innocent's larger print)
"""

import argparse
import errno
import os
import select
import socket
import statistics
import struct
import sys
import threading
import time
import zlib
from collections import Counter

from app_addresses import connect, source_address

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402

CHUNK = 1 << 20
# A text body: its first bytes are real text, the rest filler.
BODY_START = b"Arriving bytes bench document.\n"
FEATURES = "UZPRA"
LARGE_INNOCENT = 1 << 20


def filler(length):
    """A chunk of body bytes after BODY_START."""
    return memoryview(bytes(b"a" * (length - 1) + b"\n"))


def answer_label(envelope):
    """"success", "npAuth", or "error:" and the user's message."""
    if envelope.type == "error":
        return "error:" + envelope.get("userMessage", "")
    return envelope.type


def innocent_print(arguments, address, size=0):
    """One text print from the address, a short one or one of `size` bytes (from 500000 bytes
    on its body is counted against the queue's room while it arrives): its answer's label and
    its seconds."""
    started = time.monotonic()
    body = b"Hello from an innocent app.\n"
    if size > len(body):
        body += b"b" * (size - len(body) - 1) + b"\n"
    try:
        sock = connect(arguments.port, source_address(address), timeout=60)
    except OSError as e:
        return "connect-failed:%s" % e.strerror, time.monotonic() - started
    transport = ec.SocketTransport(sock)
    try:
        client = ec.Client(transport, arguments.constants, features=FEATURES)
        client.read_hello()
        answer = client.print_request(arguments.innocent_printer, body, file_name="note.txt",
                                      document_format="TEXT")
        return answer_label(answer), time.monotonic() - started
    except (OSError, ec.ProtocolError) as e:
        return "failed:%s" % e, time.monotonic() - started
    finally:
        transport.close()


def innocent_prints(arguments, address):
    """A short print and a larger one (--innocent-size) from the address, as the summary's text."""
    short = innocent_print(arguments, address)
    large = innocent_print(arguments, address, arguments.innocent_size)
    return "short %s (%.2f s) %dB %s (%.2f s)" % (short + (arguments.innocent_size,) + large)


def wait_for_printers(arguments, address, seconds=60):
    """Waits until the service lists both printers (it reads them from CUPS after its start, and
    keeps no print body in its queue folder before)."""
    wanted = {arguments.printer, arguments.innocent_printer}
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock = connect(arguments.port, source_address(address), timeout=60)
        transport = ec.SocketTransport(sock)
        try:
            client = ec.Client(transport, arguments.constants, features=FEATURES)
            client.read_hello()
            listed = {name for name, _ in ec.printer_list(client.request("printerList"))}
        finally:
            transport.close()
        if wanted <= listed:
            return
        time.sleep(0.2)
    raise SystemExit("the service does not list the printers %s" % sorted(wanted))


class Trickler:
    """One hostile connection: announce, burst, then a byte a pace."""

    def __init__(self, arguments, address, start, deadline):
        self.arguments = arguments
        self.address = address
        self.start = start
        self.deadline = deadline
        self.answers = []
        self.sent = 0
        self.burst_done = threading.Event()
        # "server" when the server closed it, "limit" when still open at the deadline, else
        # what went wrong.
        self.end = None
        self.lived = 0.0

    def run(self):
        try:
            self._converse()
        except (OSError, ec.ProtocolError) as e:
            self.end = self.end or "failed:%s" % e
        finally:
            self.lived = time.monotonic() - self.start
            self.burst_done.set()

    def _converse(self):
        a = self.arguments
        sock = connect(a.port, source_address(self.address), timeout=60)
        try:
            transport = ec.SocketTransport(sock)
            client = ec.Client(transport, a.constants, features=FEATURES)
            client.read_hello()
            elements = ec.print_elements(a.printer, "held.txt", "TEXT", 1)
            head = client.request_head("print", a.announce, BODY_START, elements)
            sock.setblocking(False)
            out = memoryview(head + BODY_START)
            chunk = filler(CHUNK)
            burst_left = a.burst - len(BODY_START)
            next_byte = None
            while True:
                now = time.monotonic()
                if now >= self.deadline:
                    self.end = "limit"
                    return
                if not out and burst_left <= 0 and next_byte is None:
                    self.burst_done.set()
                    next_byte = now + a.pace
                if not out and burst_left > 0:
                    take = min(burst_left, CHUNK)
                    out = chunk[:take]
                    burst_left -= take
                if not out and next_byte is not None and now >= next_byte:
                    out = memoryview(b"a" * a.trickle_bytes)
                    next_byte += a.pace
                wait = self.deadline - now
                if next_byte is not None and not out:
                    wait = min(wait, max(0.0, next_byte - now))
                readable, writable, _ = select.select([sock], [sock] if out else [], [], max(0.0, wait))
                if readable:
                    data = self._recv(sock)
                    if data is None:
                        self.end = "server"
                        return
                    client.reader.feed(data)
                    while True:
                        envelope = client.reader.next_envelope()
                        if envelope is None:
                            break
                        self.answers.append(answer_label(envelope))
                if writable and out:
                    try:
                        n = sock.send(out)
                    except BlockingIOError:
                        n = 0
                    except (BrokenPipeError, ConnectionResetError):
                        self.end = "server"
                        return
                    self.sent += n
                    out = out[n:]
        finally:
            sock.close()

    @staticmethod
    def _recv(sock):
        """Bytes read, or None when the server closed (or reset) the connection."""
        try:
            data = sock.recv(65536)
        except BlockingIOError:
            return b""
        except ConnectionResetError:
            return None
        return data or None


def trickle(arguments):
    wait_for_printers(arguments, arguments.addresses)
    start = time.monotonic()
    deadline = start + arguments.limit
    tricklers = [Trickler(arguments, a, start, deadline)
                 for a in range(arguments.addresses) for _ in range(arguments.per_address)]
    threads = [threading.Thread(target=t.run, daemon=True) for t in tricklers]
    for thread in threads:
        thread.start()
    for t in tricklers:
        t.burst_done.wait()
    burst_seconds = time.monotonic() - start
    during = innocent_prints(arguments, arguments.addresses)
    for thread in threads:
        thread.join()
    after = innocent_prints(arguments, arguments.addresses)
    answers = Counter(label for t in tricklers for label in t.answers)
    refused = [t for t in tricklers if t.answers]
    held = [t for t in tricklers if not t.answers]
    ends = Counter(t.end for t in tricklers)

    def lives(group):
        if not group:
            return "-"
        values = sorted(t.lived for t in group)
        return "%.1f/%.1f/%.1f" % (values[0], statistics.median(values), values[-1])

    print("connections %d busy %d answers %s closed-by-server %d open-at-limit %d other-ends %s "
          "lived-held-s %s lived-refused-s %s sent-MiB %.0f burst-s %.1f innocent-during %s; "
          "innocent-after %s" %
          (len(tricklers), answers.get("error:Server busy", 0), dict(answers) or "{}", ends.get("server", 0),
           ends.get("limit", 0), {k: v for k, v in ends.items() if k not in ("server", "limit")} or "{}",
           lives(held), lives(refused), sum(t.sent for t in tricklers) / (1 << 20), burst_seconds,
           during, after))


def pipeline(arguments):
    a = arguments
    wait_for_printers(a, 1)
    start = time.monotonic()
    deadline = start + a.limit
    sock = connect(a.port, source_address(0), timeout=60)
    transport = ec.SocketTransport(sock)
    client = ec.Client(transport, a.constants, features=FEATURES)
    client.read_hello()
    elements = ec.print_elements(a.printer, "secret.txt", "TEXT", 1)
    # Each frame carries the credentials in "timestamp", as a real print to such a printer does.
    heads = []
    for _ in range(a.count):
        digest = ec.body_digest(a.constants, client.run_id, client.MODEL, client.challenge, a.size, BODY_START)
        header = client.header_elements(digest)
        header.append(("timestamp", ec.credentials_text(a.constants, client.run_id, a.user, a.password)))
        xml = ec.build_xml("print", header + list(elements))
        words, _ = ec.length_words(8 + len(xml) + a.size)
        heads.append(words + struct.pack(">I", len(xml)) + xml)
    sent_frames = [0]
    send_error = []

    def send_all():
        chunk = filler(CHUNK)
        try:
            for head in heads:
                sock.sendall(head + BODY_START)
                left = a.size - len(BODY_START)
                while left > 0:
                    take = min(left, CHUNK)
                    sock.sendall(chunk[:take])
                    left -= take
                sent_frames[0] += 1
        except OSError as e:
            send_error.append(errno.errorcode.get(e.errno, str(e)))

    sock.settimeout(None)
    sender = threading.Thread(target=send_all, daemon=True)
    sender.start()
    answers = []
    times = []
    innocent = None
    closed = False
    while len(answers) < a.count and time.monotonic() < deadline:
        envelope = client.reader.next_envelope()
        if envelope is None:
            readable, _, _ = select.select([sock], [], [], max(0.0, min(1.0, deadline - time.monotonic())))
            if not readable:
                continue
            try:
                data = sock.recv(1 << 16)
            except ConnectionResetError:
                data = b""
            if not data:
                closed = True
                break
            client.reader.feed(data)
            continue
        answers.append(answer_label(envelope))
        times.append(time.monotonic() - start)
        if len(answers) == a.innocent_after:
            innocent = innocent_prints(a, 1)
    lasted = time.monotonic() - start
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    sock.close()
    sender.join(5)
    if innocent is None:
        innocent = innocent_prints(a, 1)
    gaps = [later - earlier for earlier, later in zip(times, times[1:])]
    print("prints %d answered %d answers %s frames-sent %d send-end %s closed-by-server %s lasted-s %.1f "
          "answer-gap-s %s innocent %s" %
          (a.count, len(answers), dict(Counter(answers)) or "{}", sent_frames[0],
           send_error[0] if send_error else "-", "yes" if closed else "no", lasted,
           "%.1f/%.1f/%.1f" % (min(gaps), statistics.median(gaps), max(gaps)) if gaps else "-",
           innocent))


def compressed_print(client, arguments, body):
    """A compressed print frame of the body with the credentials, deflated in chunks so that no
    copy of the body is made."""
    a = arguments
    digest = ec.request_digest(a.constants, client.run_id, client.MODEL, client.challenge, body)
    header = client.header_elements(digest)
    header.append(("timestamp", ec.credentials_text(a.constants, client.run_id, a.user, a.password)))
    xml = ec.build_xml("print", header + list(ec.print_elements(a.printer, "photo.txt", "TEXT", 1)))
    deflater = zlib.compressobj(6, zlib.DEFLATED, 31)
    parts = [b"z", deflater.compress(xml)]
    view = memoryview(body)
    for at in range(0, len(body), CHUNK):
        parts.append(deflater.compress(view[at:at + CHUNK]))
    parts.append(deflater.flush())
    payload = b"".join(parts)
    return struct.pack(">II", 8 + len(payload), len(xml)) + payload


def compressed(arguments):
    a = arguments
    wait_for_printers(a, a.addresses)
    start = time.monotonic()
    deadline = start + a.limit
    body = BODY_START + b"a" * (a.size - len(BODY_START))
    answers = []
    lock = threading.Lock()

    def converse(address):
        label = "unanswered"
        try:
            sock = connect(a.port, source_address(address), timeout=a.limit)
            transport = ec.SocketTransport(sock)
            try:
                client = ec.Client(transport, a.constants, features=FEATURES)
                client.read_hello()
                transport.send(compressed_print(client, a, body))
                label = answer_label(client.receive())
            finally:
                transport.close()
        except (OSError, ec.ProtocolError) as e:
            label = "failed:%s" % e
        with lock:
            answers.append(label)

    threads = [threading.Thread(target=converse, args=(n,), daemon=True)
               for n in range(a.addresses) for _ in range(a.per_address)]
    for thread in threads:
        thread.start()
    innocent = Counter()
    worst = 0.0
    rounds = 0
    while any(t.is_alive() for t in threads) and time.monotonic() < deadline:
        for size in (0, a.innocent_size):
            label, seconds = innocent_print(a, a.addresses, size)
            innocent[label] += 1
            worst = max(worst, seconds)
        rounds += 1
    for thread in threads:
        thread.join(max(0.0, deadline - time.monotonic()))
    lasted = time.monotonic() - start
    print("prints %d answers %s lasted-s %.1f innocent %s in %d rounds, worst answer %.2f s" %
          (len(threads), dict(Counter(answers)) or "{}", lasted, dict(innocent) or "{}", rounds, worst))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--innocent-printer", required=True)
    probes = parser.add_subparsers(dest="probe", required=True)
    t = probes.add_parser("trickle")
    t.add_argument("--addresses", type=int, default=1)
    t.add_argument("--per-address", type=int, default=16)
    t.add_argument("--announce", type=int, default=1 << 30)
    t.add_argument("--burst", type=int, default=256 << 20)
    t.add_argument("--pace", type=float, default=10)
    t.add_argument("--trickle-bytes", type=int, default=1)
    t.add_argument("--limit", type=float, default=150)
    p = probes.add_parser("pipeline")
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--count", type=int, default=40)
    p.add_argument("--size", type=int, default=64 << 20)
    p.add_argument("--innocent-after", type=int, default=12)
    p.add_argument("--limit", type=float, default=300)
    c = probes.add_parser("compressed")
    c.add_argument("--user", required=True)
    c.add_argument("--password", required=True)
    c.add_argument("--addresses", type=int, default=4)
    c.add_argument("--per-address", type=int, default=16)
    c.add_argument("--size", type=int, default=60 << 20)
    c.add_argument("--limit", type=float, default=300)
    for probe in (t, p, c):
        probe.add_argument("--innocent-size", type=int, default=LARGE_INNOCENT)
    arguments = parser.parse_args()
    arguments.constants = ec.Constants(arguments.constants)
    if arguments.probe == "trickle":
        trickle(arguments)
    elif arguments.probe == "compressed":
        compressed(arguments)
    else:
        pipeline(arguments)


if __name__ == "__main__":
    socket.setdefaulttimeout(None)
    main()
