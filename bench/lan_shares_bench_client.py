"""The peers of the LAN shares benchmark (lan_shares_bench.cpp): one hostile device of an IPv6
/64 (its addresses bound with IP_FREEBIND, the /64 routed to loopback in the bench's network
namespace) floods one shared pool of the service while innocent apps keep trying. Prints one
summary line of "name value" fields, the bench's to print; each innocent's field is
"<got in> of <tries>, worst <s> s".

trickle: `addresses` x `per-address` conversations of the /64 (the whole conversation table),
each reads its hello, sends the head of a 1 GiB frame whose XML part is garbage (refused at once,
its rest dropped) and then 1,100 bytes a second of that rest. An app that was idle before the
flood (127.0.0.2), an IPv4 app (127.0.0.1) and new addresses of the /64 each print a short text,
again and again until `limit` seconds have passed; one gets in when its greeting comes and its
print is "success".

queue: `holders` conversations of the /64 (one each) print `size`-byte photos to the stopped queue until one is
refused (its documents wait for the conversation's end) and then asks for the printer list every
20 s; a fresh address of the /64 prints one photo of that size, again and again until `limit`.

upload: `addresses` - 1 low addresses of the /64 each hold a conversation inside a refused frame
(as trickle), IPv4 newcomers keep coming a hundred a second, each idle for 30 s, and the /64's
highest address uploads a `size`-byte photo at `rate` bytes a second: the innocent is the upload,
which must end "success".

backlog: `addresses` x `per-address` conversations of the /64 each pipeline `frames` printer lists,
uncompressed, reading their answers or none (then the service holds only a bounded part of what they asked for,
and closes them at its inactivity time-out); a new IPv4 app comes once a second and times its
greeting and its printer list's answer.

guess: `addresses` x `per-address` conversations of the /64 each send a print with a wrong
password, to the printer that needs authorisation, as soon as their answer comes and no sooner
than `pace` seconds after their last; `names` "one" guesses the account itself, "random" a new
name each time. A new address of the /64 prints there without a password and answers the
"npAuth" with the account's right password in its pAuth, again and again until `limit`; it gets
in when its pAuth is "success". With `rotate` each guess comes from a new address of the /64, and
the new device is one of the LAN's IPv4 addresses.

    lan_shares_bench_client.py --constants FILE --port N --lan PREFIX --open NAME --secure NAME
        --user NAME --password TEXT
        trickle [--addresses 256] [--per-address 16] [--limit 60]
        queue [--size 5000000] [--holders 1] [--limit 60]
        upload [--addresses 4096] [--size 50000000] [--rate 300000]
        backlog [--addresses 4] [--per-address 16] [--frames 1500] [--read] [--limit 60]
        guess [--addresses 1] [--per-address 1] [--pace 3] [--names one|random] [--rotate] [--limit 60]
"""

import argparse
import os
import selectors
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402

IP_FREEBIND = 15
FEATURES = "UZPRA"
# A JPEG's start and end around filler: what the service takes as a photo.
JPEG_HEAD = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 8


def photo(size):
    return JPEG_HEAD + b"\x00" * max(0, size - len(JPEG_HEAD) - 2) + b"\xff\xd9"


def lan_address(arguments, n):
    """The n-th address of the /64 (from ::1:0 on); the innocent's new devices take n >= 1 << 16."""
    return "%s::%x:%x" % (arguments.lan, (n >> 16) + 1, n & 0xFFFF)


def connect(arguments, source):
    """A conversation's socket to the service, from `source`: an IPv4 address to 127.0.0.1, an
    IPv6 one to ::1."""
    if ":" not in source:
        return ec.connect(arguments.port, source, timeout=30)
    sock = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    sock.settimeout(30)
    sock.setsockopt(socket.SOL_IP, IP_FREEBIND, 1)
    sock.bind((source, 0))
    sock.connect(("::1", arguments.port))
    return sock


def label(envelope):
    """"success", "npAuth", or "error:" and the user's message."""
    if envelope.type == "error":
        return "error:" + envelope.get("userMessage", "")
    return envelope.type


class Tries:
    """One innocent's tries: how many got in and the worst answer time."""

    def __init__(self, name):
        self.name = name
        self.tries = 0
        self.got_in = 0
        self.worst = 0.0
        self.refusals = {}

    def add(self, outcome, seconds):
        self.tries += 1
        self.worst = max(self.worst, seconds)
        if outcome == "in":
            self.got_in += 1
        else:
            self.refusals[outcome] = self.refusals.get(outcome, 0) + 1

    def text(self):
        refused = ""
        if self.refusals:
            refused = " (" + ", ".join("%s %d" % item for item in sorted(self.refusals.items())) + ")"
        return "%s %d of %d in, worst %.2f s%s" % (self.name, self.got_in, self.tries, self.worst, refused)


def print_once(arguments, source, printer, body, file_name, document_format, client=None):
    """One print, on `client`'s open conversation or a new one from `source`: "in" when the
    greeting came and the print is "success" (after a pAuth with the right password where the
    printer asks for one), else what happened instead; and the seconds it took."""
    started = time.monotonic()
    transport = None
    try:
        if client is None:
            transport = ec.SocketTransport(connect(arguments, source))
            client = ec.Client(transport, arguments.constants, features=FEATURES)
            try:
                client.read_hello()
            except ec.ProtocolError as e:
                return "no greeting:%s" % e, time.monotonic() - started
        answer = client.print_request(printer, body, file_name=file_name, document_format=document_format)
        if answer.type == "npAuth":
            answer = client.print_auth(answer.get("batch"), arguments.user, arguments.password)
        outcome = "in" if answer.type == "success" else label(answer)
    except (OSError, ec.ProtocolError) as e:
        outcome = "failed:%s" % type(e).__name__
    finally:
        if transport:
            transport.close()
    return outcome, time.monotonic() - started


def innocent_rounds(arguments, deadline, rounds):
    """Runs each (Tries, one try) of `rounds` in turn until the deadline, a second apart."""
    while time.monotonic() < deadline:
        for tries, attempt in rounds:
            tries.add(*attempt())
        time.sleep(1)


def trickle(arguments):
    a = arguments
    # The app that was idle before the flood.
    idle_transport = ec.SocketTransport(connect(a, "127.0.0.2"))
    idle = ec.Client(idle_transport, a.constants, features=FEATURES)
    idle.read_hello()
    garbage = b"#" * 64
    head = struct.pack(">II", 1 << 30, len(garbage)) + garbage + b"b" * 256
    chunk = b"b" * 1100
    selector = selectors.DefaultSelector()
    held = []
    refused = 0
    for n in range(a.addresses * a.per_address):
        try:
            sock = connect(a, lan_address(a, n // a.per_address))
            client = ec.Client(ec.SocketTransport(sock), a.constants, features=FEATURES)
            client.read_hello()
            sock.sendall(head)
            sock.setblocking(False)
            selector.register(sock, selectors.EVENT_READ)
            held.append(sock)
        except (OSError, ec.ProtocolError):
            refused += 1
    filled = len(held)
    start = time.monotonic()
    deadline = start + a.limit
    stop = threading.Event()

    def keep_trickling():
        next_send = time.monotonic()
        while not stop.is_set():
            for key, _ in selector.select(max(0.0, next_send - time.monotonic())):
                try:
                    data = key.fileobj.recv(65536)
                except OSError:
                    data = b""
                if not data:
                    selector.unregister(key.fileobj)
                    held.remove(key.fileobj)
                    key.fileobj.close()
            if time.monotonic() >= next_send:
                for sock in list(held):
                    try:
                        sock.send(chunk)
                    except BlockingIOError:
                        pass
                    except OSError:
                        selector.unregister(sock)
                        held.remove(sock)
                        sock.close()
                next_send += 1

    trickler = threading.Thread(target=keep_trickling, daemon=True)
    trickler.start()
    text = b"Hello from an innocent app.\n"
    ipv4 = Tries("ipv4-app")
    neighbour = Tries("new-lan-address")
    idle_tries = Tries("idle-app")
    counter = [0]

    def new_neighbour():
        counter[0] += 1
        return print_once(a, lan_address(a, (1 << 16) + counter[0]), a.open, text, "note.txt", "TEXT")

    innocent_rounds(a, deadline, [
        (ipv4, lambda: print_once(a, "127.0.0.1", a.open, text, "note.txt", "TEXT")),
        (neighbour, new_neighbour),
        (idle_tries, lambda: print_once(a, None, a.open, text, "note.txt", "TEXT", client=idle)),
    ])
    stop.set()
    trickler.join()
    print("hostile %d of %d conversations held (%d refused), %d still open at the end; innocent %s; %s; %s" %
          (filled, a.addresses * a.per_address, refused, len(held), ipv4.text(), neighbour.text(),
           idle_tries.text()))
    for sock in held:
        sock.close()
    idle_transport.close()


def queue(arguments):
    a = arguments
    body = photo(a.size)
    transports = []
    hostiles = []
    queued = 0
    end = "-"
    for holder in range(a.holders):
        transports.append(ec.SocketTransport(connect(a, lan_address(a, holder))))
        hostiles.append(ec.Client(transports[-1], a.constants, features=FEATURES))
        hostiles[-1].read_hello()
        for _ in range(1000):
            answer = hostiles[-1].print_request(a.open, body)
            if answer.type != "success":
                end = label(answer)
                break
            queued += 1
    start = time.monotonic()
    deadline = start + a.limit
    stop = threading.Event()

    def keep_open():
        while not stop.wait(20):
            for hostile in hostiles:
                hostile.request("printerList")

    keeper = threading.Thread(target=keep_open, daemon=True)
    keeper.start()
    fresh = Tries("fresh-address-photo")
    counter = [0]

    def fresh_photo():
        counter[0] += 1
        return print_once(a, lan_address(a, (1 << 16) + counter[0]), a.open, body, "photo.jpg", "JPEG")

    innocent_rounds(a, deadline, [(fresh, fresh_photo)])
    stop.set()
    keeper.join()
    for transport in transports:
        transport.close()
    print("hostile queued %d photos of %d B in %d open conversations, then %s; innocent %s" %
          (queued, a.size, a.holders, end, fresh.text()))


def upload(arguments):
    """`addresses` - 1 low addresses of the /64 hold their share of the table with trickles, while
    the highest one uploads a `size`-byte photo at `rate` bytes a second and IPv4 newcomers, a
    hundred a second, each take a conversation and leave it idle for 30 s; the innocent is the
    upload."""
    a = arguments
    garbage = b"#" * 64
    head = struct.pack(">II", 1 << 30, len(garbage)) + garbage + b"b" * 256
    held = []
    refused = 0
    for n in range(a.addresses - 1):
        try:
            sock = connect(a, lan_address(a, n))
            ec.Client(ec.SocketTransport(sock), a.constants, features=FEATURES).read_hello()
            sock.sendall(head)
            sock.setblocking(False)
            held.append(sock)
        except (OSError, ec.ProtocolError):
            refused += 1
    stop = threading.Event()
    newcomers = []
    greeted = [0]

    def keep_coming():
        # Each stays 30 s (its own end, unlike the 60 s of the server's idle time-out), so that
        # about 3,000 at once keep the table full.
        n = 0
        while not stop.wait(0.01):
            n += 1
            while newcomers and newcomers[0][0] < time.monotonic() - 30:
                newcomers.pop(0)[1].close()
            try:
                sock = connect(a, "127.%d.%d.%d" % (1 + n // 62500, 1 + n // 250 % 250, 1 + n % 250))
                ec.Client(ec.SocketTransport(sock), a.constants, features=FEATURES).read_hello()
                greeted[0] += 1
                newcomers.append((time.monotonic(), sock))
            except (OSError, ec.ProtocolError):
                pass

    def keep_trickling():
        while not stop.wait(1):
            for sock in list(held):
                try:
                    sock.send(b"b" * 1100)
                except BlockingIOError:
                    pass
                except OSError:
                    held.remove(sock)

    trickler = threading.Thread(target=keep_trickling, daemon=True)
    trickler.start()
    comer = threading.Thread(target=keep_coming, daemon=True)
    comer.start()
    started = time.monotonic()
    outcome = "-"
    after_last = 0.0
    try:
        sock = connect(a, lan_address(a, 0xFFFF))
        client = ec.Client(ec.SocketTransport(sock), a.constants, features=FEATURES)
        client.read_hello()
        frame = client.request_frame("print", body=photo(a.size),
                                     elements=ec.print_elements(a.open, "photo.jpg", "JPEG", 1))
        sent = 0
        while sent < len(frame):
            piece = frame[sent:sent + a.rate // 10]
            sock.sendall(piece)
            sent += len(piece)
            time.sleep(max(0.0, started + sent / a.rate - time.monotonic()))
        last = time.monotonic()
        outcome = label(client.receive())
        after_last = time.monotonic() - last
    except (OSError, ec.ProtocolError) as e:
        outcome = "failed:%s" % type(e).__name__
    stop.set()
    comer.join()
    trickler.join()
    print("hostile %d of %d low addresses holding the table (%d refused), %d still open at the end, "
          "%d IPv4 newcomers greeted; innocent upload of %d B at %d B/s: %s after %.1f s, answered "
          "%.2f s after its last byte" % (a.addresses - 1 - refused, a.addresses - 1, refused, len(held),
                                          greeted[0], a.size, a.rate, outcome, time.monotonic() - started,
                                          after_last))
    for sock in held + [sock for _, sock in newcomers]:
        sock.close()


def backlog(arguments):
    """`addresses` x `per-address` conversations of the /64 each pipeline `frames` printer lists,
    as much as their sockets take and then the rest as they take more, reading their answers
    (`read`) or none; a new IPv4 app comes once a second until `limit` and times its greeting and
    its printer list's answer."""
    a = arguments
    selector = selectors.DefaultSelector()
    pending = {}
    answered = [0]
    refused = 0
    total = a.addresses * a.per_address
    for n in range(total):
        try:
            sock = connect(a, lan_address(a, n // a.per_address))
            # Without compression: the answers cost the service the most memory.
            client = ec.Client(ec.SocketTransport(sock), a.constants, features="UPRA")
            client.read_hello()
            sock.setblocking(False)
            pending[sock] = [client.request_frame("printerList") * a.frames, 0]
            selector.register(sock, selectors.EVENT_WRITE | (selectors.EVENT_READ if a.read else 0))
        except (OSError, ec.ProtocolError):
            refused += 1
    held = len(pending)
    stop = threading.Event()
    closed = [0]

    def keep_sending():
        while not stop.is_set() and pending:
            for key, events in selector.select(0.2):
                sock = key.fileobj
                try:
                    if events & selectors.EVENT_READ:
                        data = sock.recv(1 << 20)
                        if not data:
                            raise OSError("closed")
                        answered[0] += len(data)
                    if events & selectors.EVENT_WRITE:
                        frames, sent = pending[sock]
                        sent += sock.send(frames[sent:sent + (1 << 20)])
                        pending[sock][1] = sent
                        if sent >= len(frames):
                            selector.modify(sock, selectors.EVENT_READ) if a.read else selector.unregister(sock)
                except BlockingIOError:
                    pass
                except OSError:
                    closed[0] += 1
                    selector.unregister(sock)
                    del pending[sock]
                    sock.close()

    sender = threading.Thread(target=keep_sending, daemon=True)
    sender.start()
    greeting = Tries("new-app-greeting")
    answer_bytes = [0]
    answer = Tries("new-app-printer-list")

    def new_app():
        started = time.monotonic()
        transport = None
        try:
            transport = ec.SocketTransport(connect(a, "127.0.0.1"))
            client = ec.Client(transport, a.constants, features=FEATURES)
            client.read_hello()
            greeting.add("in", time.monotonic() - started)
            asked = time.monotonic()
            reply = client.request("printerList")
            answer_bytes[0] = len(reply.xml)
            return ("in" if reply.type == "printerList" else label(reply)), time.monotonic() - asked
        except (OSError, ec.ProtocolError) as e:
            if greeting.tries == answer.tries:
                greeting.add("failed:%s" % type(e).__name__, time.monotonic() - started)
            return "failed:%s" % type(e).__name__, time.monotonic() - started
        finally:
            if transport:
                transport.close()

    time.sleep(min(2.0, a.limit / 4))
    innocent_rounds(a, time.monotonic() + a.limit, [(answer, new_app)])
    stop.set()
    sender.join()
    sent = sum(sent for _, sent in pending.values())
    print("hostile %d of %d conversations pipelining %d printer lists each (%d refused), %s, %d closed by "
          "the server, %d still sending; innocent %s; %s (a list's XML %d B)" %
          (held, total, a.frames, refused, "reading %d answer bytes" % answered[0] if a.read else "reading none",
           closed[0], sum(1 for frames, sent in pending.values() if sent < len(frames)), greeting.text(),
           answer.text(), answer_bytes[0]))
    for sock in list(pending):
        sock.close()


def guess(arguments):
    a = arguments
    start = time.monotonic()
    deadline = start + a.limit
    guesses = [0]
    answers = {}
    lock = threading.Lock()
    text = b"Hello from a guesser.\n"

    rotated = [0]

    def guesser(address, n):
        transport = None
        while time.monotonic() < deadline:
            try:
                if transport is None or a.rotate:
                    if transport:
                        transport.close()
                    if a.rotate:
                        with lock:
                            rotated[0] += 1
                            address = (1 << 15) + rotated[0]
                    transport = ec.SocketTransport(connect(a, lan_address(a, address)))
                    client = ec.Client(transport, a.constants, features=FEATURES)
                    client.read_hello()
                with lock:
                    guesses[0] += 1
                    name = a.user if a.names == "one" else "n%d-%d" % (n, guesses[0])
                sent = time.monotonic()
                answer = client.print_request(a.secure, text, file_name="note.txt", document_format="TEXT",
                                              user_name=name, password="wrong-%d" % guesses[0])
                outcome = label(answer)
                time.sleep(max(0.0, a.pace - (time.monotonic() - sent)))
            except (OSError, ec.ProtocolError) as e:
                outcome = "failed:%s" % type(e).__name__
                if transport:
                    transport.close()
                transport = None
                time.sleep(a.pace)
            with lock:
                answers[outcome] = answers.get(outcome, 0) + 1
        if transport:
            transport.close()

    threads = [threading.Thread(target=guesser, args=(address, address * a.per_address + i), daemon=True)
               for address in range(a.addresses) for i in range(a.per_address)]
    for thread in threads:
        thread.start()
    # The guesses have begun to reach the account before the new device comes.
    time.sleep(min(a.limit / 4, 3 * a.pace + 1))
    device = Tries("new-lan-device")
    counter = [0]

    def new_device():
        counter[0] += 1
        # Of a device rotating its /64 addresses, its new neighbour is one of the LAN's IPv4.
        source = "127.0.3.%d" % (1 + counter[0] % 250) if a.rotate else lan_address(a, (1 << 16) + counter[0])
        return print_once(a, source, a.secure, b"Hello.\n", "note.txt", "TEXT")

    innocent_rounds(a, deadline, [(device, new_device)])
    for thread in threads:
        thread.join(a.pace + 30)
    print("hostile %d conversations from %d addresses, %d guesses %s; innocent %s" %
          (len(threads), a.addresses, guesses[0], dict(sorted(answers.items())), device.text()))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--constants", "--lan", "--open", "--secure", "--user", "--password"):
        parser.add_argument(name, required=True)
    parser.add_argument("--port", type=int, required=True)
    probes = parser.add_subparsers(dest="probe", required=True)
    t = probes.add_parser("trickle")
    t.add_argument("--addresses", type=int, default=256)
    t.add_argument("--per-address", type=int, default=16)
    q = probes.add_parser("queue")
    q.add_argument("--size", type=int, default=5000000)
    q.add_argument("--holders", type=int, default=1)
    u = probes.add_parser("upload")
    u.add_argument("--addresses", type=int, default=4096)
    u.add_argument("--size", type=int, default=50000000)
    u.add_argument("--rate", type=int, default=300000)
    b = probes.add_parser("backlog")
    b.add_argument("--addresses", type=int, default=4)
    b.add_argument("--per-address", type=int, default=16)
    b.add_argument("--frames", type=int, default=1500)
    b.add_argument("--read", action="store_true")
    g = probes.add_parser("guess")
    g.add_argument("--addresses", type=int, default=1)
    g.add_argument("--per-address", type=int, default=1)
    g.add_argument("--pace", type=float, default=3)
    g.add_argument("--names", choices=("one", "random"), default="one")
    g.add_argument("--rotate", action="store_true")
    for probe in (t, q, u, b, g):
        probe.add_argument("--limit", type=float, default=60)
    arguments = parser.parse_args()
    arguments.constants = ec.Constants(arguments.constants)
    {"trickle": trickle, "queue": queue, "upload": upload, "backlog": backlog,
     "guess": guess}[arguments.probe](arguments)


if __name__ == "__main__":
    main()
