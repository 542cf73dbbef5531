"""Conversations that load a running Pelrano server, for its end-to-end tests. Each mode writes
one JSON object on standard output.

    conversation_load.py --constants FILE --port N pipelined [--count 10000]
        One app sends COUNT printer-list requests in one write and reads their answers as they
        come; once its first answer is there a second app (from 127.0.0.2) asks for the printer list.
        {"answers": how many of the COUNT were answered, "other_answered": the second app's
        answer type, "other_seconds": how long it waited, "answers_before_other": how many of
        the COUNT had been read when the second app's answer came}.

    conversation_load.py --constants FILE --port N trickle [--count 300] [--source 127.0.0.2]
        COUNT conversations from the source address each send the first byte of a request and
        then nothing; another app (from 127.0.0.1) then asks for the printer list.
        {"other_answered": its answer type, "refused": how many of the COUNT were told the
        server is busy or closed}.

    conversation_load.py --constants FILE --port N idle [--count 1000] [--per-address 16]
        COUNT apps open conversations and read their hello, at most PER_ADDRESS from each of the
        addresses 127.0.0.2, 127.0.0.3...; they all stay open while the last one asks for the
        printer list. {"hellos": how many read a hello, "busy": how many were told the server
        is busy or closed, "last_answered": the last app's answer type}.

    conversation_load.py --constants FILE --port N neighbours --host ADDRESS --sources A,B
                         --per-address N --invitations N --share BYTES --printer NAME
        Two devices of one network, A and B. A opens PER_ADDRESS conversations and one more, takes
        INVITATIONS invitations and one more, and holds SHARE bytes with a body that stops one
        byte short; B then opens a conversation, takes an invitation and sends a printer list
        request with a body of 128 KiB. {"a_greeted", "a_busy": A's conversations greeted and
        refused; "a_invitations", "a_invitation_refused"; "a_share_taken": A's next frame was
        refused; "b_greeted", "b_invitation": the type of B's answer, "b_listed": the type of
        the answer to B's request}.

    conversation_load.py --constants FILE --port N closed --host ADDRESS --source A --count N
        For each way of leaving, A opens COUNT conversations and leaves them that way, then at once
        opens COUNT more: having read the hello or not, by a close (FIN) or a reset (RST), at
        once after the connect, or by ending its sending alone. {way: how many of those read a
        hello}.

    conversation_load.py --constants FILE --port N full --host ADDRESS --sources A,B,...
        A conversation from each source but the last, each greeted, then one from the last.
        {"greeted": how many of the first were, "newcomer": the type of the last one's first
        envelope, or "closed", "first_closed": whether the first conversation was closed}.

    conversation_load.py --constants FILE --port N guessing --host ADDRESS --sources A,B
                         --printer NAME --file PATH --user NAME --password RIGHT [--interval S]
        A guesses NAME's password with a print every INTERVAL seconds over one conversation until
        a guess is answered "Server busy" (the account keeps what is left for others), and goes on
        guessing while B, a new device, prints once with the right password. {"a_refused": A's
        guesses answered as wrong, "a_busy": those answered busy, "a_other": any other answers,
        "b_answer": "success", "refused", "busy" or "error:<texts>", "b_seconds": from B's connect
        to its answer}.

    conversation_load.py --constants FILE --port N filling --host ADDRESS --sources A,B,...
                         --printer NAME --inflated BYTES [--count N]
        From every source at once, one conversation sends compressed prints without credentials
        for a printer that needs authorisation, each a body of BYTES zeros (a few KB on the wire),
        until one is answered otherwise than "npAuth" (its document waits on the server) or COUNT
        were sent. {"waiting": the prints answered "npAuth", "stops": {source: the answer that
        stopped it ("busy", or "<its type>:<its message>"), "failed:<error>" when the conversation broke,
        or "none" when COUNT ran out first}}.

    conversation_load.py --constants FILE --port N guess-flood --host ADDRESS --sources A1,...,B
                         --per-address N --printer NAME --file PATH --user NAME --password RIGHT
        Every source but the last opens PER_ADDRESS conversations, and each of them prints with a
        wrong password for a random name, again and again, pausing 1 to 3 s after a "Server busy"
        (as an app that retries would). Once every one of them has its answer to a first print,
        and the flood has been answered busy, B, a new device, prints once with the right
        password. {"greeted": the flood's conversations greeted, "refused": its prints answered
        as wrong, "busy": answered busy, "other": the other answers (each once), "b_answer",
        "b_seconds": as guessing's}.

    conversation_load.py --constants FILE --port N upload --file PATH --printer NAME
                         --marker DIR
        Sends the first half of a print request, creates DIR/half, waits for DIR/go, sends the
        rest. {"type": the answer's type, "elements": [[name, text], ...]}.
"""

import argparse
import json
import os
import random
import resource
import select
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402


def connect(port, source=None):
    return ec.connect(port, source, timeout=120)


def client_on(sock, constants):
    client = ec.Client(ec.SocketTransport(sock), constants, features="U")
    client.read_hello()
    return client


def pipelined(arguments, constants):
    sock = connect(arguments.port)
    first = client_on(sock, constants)
    frames = b"".join(first.request_frame("printerList") for _ in range(arguments.count))
    sender = threading.Thread(target=lambda: sock.sendall(frames))
    sender.start()
    answered = [1 if first.receive().type == "printerList" else 0]

    def read_answers():
        while answered[0] < arguments.count:
            if first.receive().type == "printerList":
                answered[0] += 1

    reader = threading.Thread(target=read_answers)
    reader.start()
    other = client_on(connect(arguments.port, "127.0.0.2"), constants)
    started = time.monotonic()
    other_answer = other.request("printerList")
    other_seconds = time.monotonic() - started
    answers_before_other = answered[0]
    reader.join()
    sender.join()
    json.dump({"answers": answered[0], "other_answered": other_answer.type, "other_seconds": other_seconds,
               "answers_before_other": answers_before_other}, sys.stdout)


def trickle(arguments, constants):
    probe = ec.Client(None, constants)
    probe.challenge = "0" * 32
    first_byte = probe.request_frame("printerList")[:1]
    held = []
    refused = 0
    for _ in range(arguments.count):
        sock = connect(arguments.port, arguments.source)
        held.append(sock)
    for sock in held:
        try:
            sock.sendall(first_byte)
        except OSError:
            refused += 1
    other = client_on(connect(arguments.port), constants)
    answer = other.request("printerList")
    for sock in held:
        sock.settimeout(0.05)
        try:
            data = sock.recv(65536)
            while data:
                if b"<type>error</type>" in data:
                    refused += 1
                    break
                data = sock.recv(65536)
            else:
                refused += 1
        except (socket.timeout, OSError):
            pass
    json.dump({"other_answered": answer.type, "refused": refused}, sys.stdout)
    for sock in held:
        sock.close()


def idle(arguments, constants):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = arguments.count + 64
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    held = []
    hellos = 0
    busy = 0
    last = None
    for n in range(arguments.count):
        source = "127.0.%d.%d" % (2 + n // arguments.per_address // 250, 2 + n // arguments.per_address % 250)
        sock = connect(arguments.port, source)
        held.append(sock)
        try:
            last = client_on(sock, constants)
            hellos += 1
        except (OSError, ec.ProtocolError):
            busy += 1
            last = None
    try:
        answer = last.request("printerList").type if last else "none"
    except (OSError, ec.ProtocolError) as error:
        answer = "failed:%s" % type(error).__name__
    json.dump({"hellos": hellos, "busy": busy, "last_answered": answer}, sys.stdout)
    for sock in held:
        sock.close()


def connect_from(arguments, source):
    """A socket to the server's --host from `source`, which may be any address of a network that
    is routed to the loopback interface (IP_FREEBIND: it is on no interface)."""
    family = socket.AF_INET6 if ":" in source else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.settimeout(120)
    sock.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_FREEBIND", 15), 1)
    sock.bind((source, 0))
    sock.connect((arguments.host, arguments.port))
    return sock


def greeted(arguments, source, constants):
    """A client greeted from `source`, or None when the server refused it (busy or closed)."""
    sock = connect_from(arguments, source)
    try:
        return client_on(sock, constants)
    except (OSError, ec.ProtocolError):
        sock.close()
        return None


def refused(answer):
    return answer.type == "error"


def neighbours(arguments, constants):
    a_source, b_source = arguments.sources.split(",")
    a = [greeted(arguments, a_source, constants) for _ in range(arguments.per_address + 1)]
    result = {"a_greeted": sum(1 for c in a if c), "a_busy": sum(1 for c in a if not c)}
    a = [c for c in a if c]
    taken = 0
    for _ in range(arguments.invitations):
        if a[0].create_invite(arguments.printer, 10).type == "iairp":
            taken += 1
    result["a_invitations"] = taken
    result["a_invitation_refused"] = refused(a[0].create_invite(arguments.printer, 10))
    # A body that fills A's share and stops one byte short of its end.
    holder = a[1]

    def hold_share():
        head = holder.request_head("printerList", arguments.share - 4096, b"H" * 30)
        holder.transport.send(head + b"H" * (arguments.share - 4096 - 1))

    hold_share()
    deadline = time.monotonic() + 60
    taken_share = False
    while not taken_share and time.monotonic() < deadline:
        taken_share = refused(a[2].request("printerList", body=b"p" * (128 << 10)))
        # Frames count what has arrived of them: when the probe's bytes came before the last of
        # the holder's, the holder's frame was the one past the share and was refused. Its last
        # byte is dropped with the rest of it; then it holds the share again.
        if not taken_share and select.select([holder.transport.socket], [], [], 0)[0]:
            if refused(holder.receive()):
                holder.transport.send(b"H")
                hold_share()
    result["a_share_taken"] = taken_share
    b = greeted(arguments, b_source, constants)
    result["b_greeted"] = b is not None
    if b:
        result["b_invitation"] = b.create_invite(arguments.printer, 10).type
        result["b_listed"] = b.request("printerList", body=b"b" * (128 << 10)).type
    json.dump(result, sys.stdout)


def closed(arguments, constants):
    results = {}
    for how in ("read-fin", "read-rst", "unread-fin", "unread-rst", "at-once", "half"):
        socks = []
        for _ in range(arguments.count):
            sock = connect_from(arguments, arguments.source)
            if how.startswith("read"):
                client_on(sock, constants)
            socks.append(sock)
        for sock in socks:
            if how.endswith("rst"):
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            if how == "half":
                sock.shutdown(socket.SHUT_WR)
            else:
                sock.close()
        again = [greeted(arguments, arguments.source, constants) for _ in range(arguments.count)]
        results[how] = sum(1 for c in again if c)
        for c in again:
            if c:
                c.transport.close()
        for sock in socks:
            sock.close()
    json.dump(results, sys.stdout)


def full(arguments, constants):
    sources = arguments.sources.split(",")
    held = [greeted(arguments, source, constants) for source in sources[:-1]]
    sock = connect_from(arguments, sources[-1])
    try:
        newcomer = ec.Client(ec.SocketTransport(sock), constants, features="U").receive().type
    except (OSError, ec.ProtocolError):
        newcomer = "closed"
    first_closed = False
    if held[0]:
        held[0].transport.socket.settimeout(60)
        try:
            held[0].receive()
        except socket.timeout:
            pass
        except (OSError, ec.ProtocolError):
            first_closed = True
    json.dump({"greeted": sum(1 for c in held if c), "newcomer": newcomer, "first_closed": first_closed},
              sys.stdout)


def print_outcome(answer):
    """What a print answer says of its check: "success", "refused" (the password was wrong),
    "busy" (the check did not run) or "error:<the answer's texts>"."""
    if answer.type == "success":
        return "success"
    if answer.type == "npAuth":
        return "refused"
    texts = [text for _, text in answer.elements]
    if "Server busy" in texts:
        return "busy"
    return "error:" + "|".join(t for t in texts if t)


def account_client(arguments, source, constants):
    """A client greeted from `source` that announces printer authorisation ("A"): a wrong
    password is answered "npAuth"."""
    sock = connect_from(arguments, source)
    client = ec.Client(ec.SocketTransport(sock), constants, features="UZPRICA")
    client.read_hello()
    return client


def print_as(client, arguments, body, user, password, name):
    elements = ec.print_elements(arguments.printer, name, "JPEG", 1)
    return print_outcome(client.request("print", body=body, elements=elements, user_name=user,
                                        password=password))


def timed_print(arguments, source, constants, body, name):
    started = time.monotonic()
    try:
        client = account_client(arguments, source, constants)
        outcome = print_as(client, arguments, body, arguments.user, arguments.password, name)
        client.transport.close()
    except (OSError, ec.ProtocolError) as error:
        outcome = "failed:%s" % type(error).__name__
    return outcome, time.monotonic() - started


def guessing(arguments, constants):
    a_source, b_source = arguments.sources.split(",")
    with open(arguments.file, "rb") as f:
        body = f.read()
    guesser = account_client(arguments, a_source, constants)
    counts = {"refused": 0, "busy": 0, "other": []}
    done = threading.Event()
    reached = threading.Event()

    def guess():
        n = 0
        while not done.is_set():
            n += 1
            outcome = print_as(guesser, arguments, body, arguments.user, "guess-%d" % n, "guess%d.jpg" % n)
            if outcome in ("refused", "busy"):
                counts[outcome] += 1
            else:
                counts["other"].append(outcome)
            if outcome == "busy":
                reached.set()
            # The first guesses go at once; once the account is reached, one every INTERVAL.
            if reached.is_set() or n >= 64:
                reached.set()
                done.wait(arguments.interval)

    thread = threading.Thread(target=guess)
    thread.start()
    reached.wait(120)
    outcome, seconds = timed_print(arguments, b_source, constants, body, "newcomer.jpg")
    # One guess more after B's answer: the guesser went on all along.
    guesses = counts["refused"] + counts["busy"]
    deadline = time.monotonic() + 60
    while counts["refused"] + counts["busy"] == guesses and time.monotonic() < deadline and thread.is_alive():
        time.sleep(0.05)
    done.set()
    thread.join()
    guesser.transport.close()
    json.dump({"a_refused": counts["refused"], "a_busy": counts["busy"], "a_other": counts["other"],
               "b_answer": outcome, "b_seconds": seconds}, sys.stdout)

def filling(arguments, constants):
    body = bytes(arguments.inflated)
    waiting = []
    stops = {}

    def fill(source):
        client = account_client(arguments, source, constants)
        stop = "none"
        try:
            for n in range(arguments.count):
                elements = ec.print_elements(arguments.printer, "zeros%d.jpg" % n, "JPEG", 1)
                answer = client.request("print", body=body, elements=elements, compress=True)
                if answer.type != "npAuth":
                    texts = [text for _, text in answer.elements if text]
                    stop = "busy" if "Server busy" in texts else "%s:%s" % (answer.type, texts[-1] if texts else "")
                    break
                waiting.append(source)
        except (OSError, ec.ProtocolError) as error:
            stop = "failed:%s" % type(error).__name__
        stops[source] = stop
        client.transport.close()

    threads = [threading.Thread(target=fill, args=(source,)) for source in arguments.sources.split(",")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    json.dump({"waiting": len(waiting), "stops": stops}, sys.stdout)


def guess_flood(arguments, constants):
    sources = arguments.sources.split(",")
    with open(arguments.file, "rb") as f:
        body = f.read()
    lock = threading.Lock()
    counts = {"greeted": 0, "answered": 0, "refused": 0, "busy": 0, "other": set()}
    done = threading.Event()
    flooding = threading.Event()
    conversations = (len(sources) - 1) * arguments.per_address

    def tally(key):
        with lock:
            counts[key] += 1
            if counts["answered"] == conversations and counts["busy"] > 0:
                flooding.set()

    def guesser(source, number):
        try:
            client = account_client(arguments, source, constants)
        except (OSError, ec.ProtocolError) as error:
            with lock:
                counts["other"].add("not greeted:%s" % type(error).__name__)
            return
        tally("greeted")
        wait = random.Random(number)
        n = 0
        try:
            while not done.is_set():
                n += 1
                name = "nobody%d-%d" % (number, n)
                outcome = print_as(client, arguments, body, name, "guess-%d" % n, name + ".jpg")
                if n == 1:
                    tally("answered")
                if outcome in ("refused", "busy"):
                    tally(outcome)
                else:
                    with lock:
                        counts["other"].add(outcome)
                if outcome == "busy":
                    done.wait(wait.uniform(1, 3))
        except (OSError, ec.ProtocolError) as error:
            if not done.is_set():
                with lock:
                    counts["other"].add("failed:%s" % type(error).__name__)
        finally:
            client.transport.close()

    threading.stack_size(512 << 10)
    threads = [threading.Thread(target=guesser, args=(source, i * arguments.per_address + k))
               for i, source in enumerate(sources[:-1]) for k in range(arguments.per_address)]
    for thread in threads:
        thread.start()
    flooding.wait(120)
    outcome, seconds = timed_print(arguments, sources[-1], constants, body, "newcomer.jpg")
    done.set()
    for thread in threads:
        thread.join()
    json.dump({"greeted": counts["greeted"], "refused": counts["refused"], "busy": counts["busy"],
               "other": sorted(counts["other"]), "b_answer": outcome, "b_seconds": seconds}, sys.stdout)


def upload(arguments, constants):
    with open(arguments.file, "rb") as f:
        body = f.read()
    sock = connect(arguments.port)
    client = client_on(sock, constants)
    elements = ec.print_elements(arguments.printer, os.path.basename(arguments.file), "JPEG", 1)
    frame = client.request_frame("print", body=body, elements=elements)
    half = len(frame) // 2
    sock.sendall(frame[:half])
    open(os.path.join(arguments.marker, "half"), "w").close()
    go = os.path.join(arguments.marker, "go")
    while not os.path.exists(go):
        time.sleep(0.05)
    sock.sendall(frame[half:])
    answer = client.receive()
    json.dump({"type": answer.type, "elements": answer.elements}, sys.stdout)
    sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("mode", choices=["pipelined", "trickle", "idle", "neighbours", "closed", "full", "guessing",
                                         "filling",
                                         "guess-flood", "upload"])
    parser.add_argument("--count", type=int)
    parser.add_argument("--source", default="127.0.0.2")
    parser.add_argument("--per-address", type=int, default=16)
    parser.add_argument("--file")
    parser.add_argument("--printer")
    parser.add_argument("--marker")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--sources")
    parser.add_argument("--invitations", type=int)
    parser.add_argument("--share", type=int)
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--interval", type=float, default=2)
    parser.add_argument("--inflated", type=int)
    arguments = parser.parse_args()
    constants = ec.Constants(arguments.constants)
    if arguments.mode == "pipelined":
        arguments.count = arguments.count or 10000
        pipelined(arguments, constants)
    elif arguments.mode == "trickle":
        arguments.count = arguments.count or 300
        trickle(arguments, constants)
    elif arguments.mode == "idle":
        arguments.count = arguments.count or 1000
        idle(arguments, constants)
    elif arguments.mode == "neighbours":
        neighbours(arguments, constants)
    elif arguments.mode == "closed":
        closed(arguments, constants)
    elif arguments.mode == "full":
        full(arguments, constants)
    elif arguments.mode == "guessing":
        guessing(arguments, constants)
    elif arguments.mode == "filling":
        arguments.count = arguments.count or 64
        filling(arguments, constants)
    elif arguments.mode == "guess-flood":
        guess_flood(arguments, constants)
    else:
        upload(arguments, constants)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
