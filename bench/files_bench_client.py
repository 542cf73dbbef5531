"""The app's side of the shared-folder benchmark: fetches one file of the shared folder and
sends one file into it, each on its own conversation, without holding the bytes in memory.
Prints "fetch <bytes> <seconds>" and "send <bytes> <seconds>". With --sink-port instead, it is
the receiving end of a peer that sends a file raw (socat listening on that port): it takes the
stream as the fetch takes a body, with the same reads and copies, and prints "sink <bytes>
<seconds>".

    files_bench_client.py --constants FILE --port N --fetch NAME --send PATH
    files_bench_client.py --sink-port N
"""

import argparse
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


class FileHead:
    """What the request digest reads of a body: its length and its first bytes."""

    def __init__(self, path):
        self.size = os.path.getsize(path)
        with open(path, "rb") as f:
            self.head = f.read(64)

    def __len__(self):
        return self.size

    def __bool__(self):
        return self.size > 0

    def __getitem__(self, item):
        return self.head[item]


def connect(constants, port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=600)
    # No compression and no cipher: the bytes go as they are.
    client = ec.Client(ec.SocketTransport(sock), constants, features="UPRI")
    client.read_hello()
    return client, sock


def fetch(constants, port, name):
    client, sock = connect(constants, port)
    started = time.monotonic()
    client.transport.send(client.request_frame("file", elements=[("filename", name)]))
    envelope, length = client.receive_streamed(lambda chunk: None)
    elapsed = time.monotonic() - started
    sock.close()
    if envelope.type != "file":
        raise SystemExit("fetch answered %s: %r" % (envelope.type, envelope.xml))
    return length, elapsed


def send(constants, port, path):
    client, sock = connect(constants, port)
    body = FileHead(path)
    digest = ec.request_digest(constants, client.run_id, client.MODEL, client.challenge, body)
    elements = [("filename", "sent-" + os.path.basename(path)), ("filetimestamp", "0"), ("isFile", "true")]
    xml = ec.build_xml("fileSend", client.header_elements(digest) + elements)
    words, _ = ec.length_words(8 + len(xml) + body.size)
    started = time.monotonic()
    sock.sendall(words + struct.pack(">I", len(xml)) + xml)
    with open(path, "rb") as f:
        sock.sendfile(f)
    answer = client.receive()
    elapsed = time.monotonic() - started
    sock.close()
    if answer.type != "success":
        raise SystemExit("send answered %s: %r" % (answer.type, answer.xml))
    return body.size, elapsed


def sink(port):
    deadline = time.monotonic() + 60
    while True:
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=600)
            break
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.01)
    started = time.monotonic()
    buffer = bytearray()
    received = 0
    while True:
        data = sock.recv(1 << 20)
        if not data:
            break
        buffer.extend(data)
        chunk = bytes(buffer[:len(buffer)])
        del buffer[:len(chunk)]
        received += len(chunk)
    elapsed = time.monotonic() - started
    sock.close()
    return received, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sink-port", type=int)
    parser.add_argument("--constants")
    parser.add_argument("--port", type=int)
    parser.add_argument("--fetch")
    parser.add_argument("--send")
    arguments = parser.parse_args()
    if arguments.sink_port:
        print("sink %d %.3f" % sink(arguments.sink_port), flush=True)
        return
    constants = ec.Constants(arguments.constants)
    print("fetch %d %.3f" % fetch(constants, arguments.port, arguments.fetch), flush=True)
    print("send %d %.3f" % send(constants, arguments.port, arguments.send), flush=True)


if __name__ == "__main__":
    main()
