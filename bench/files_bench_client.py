"""The app's side of the shared-folder benchmark: fetches one file of the shared folder or sends
one file into it, on a conversation of its own, without holding the bytes in memory. Prints
"fetch <bytes> <seconds>" or "send <bytes> <seconds>". With --sink-port instead, it is the
receiving end of a peer that sends a file raw (socat listening on that port) and prints "sink
<bytes> <seconds>"; with --sendfile-sink, it is that receiving end for a peer of its own, a child
process that sends the file raw with sendfile in calls of 16 MiB as the service does (no copy
through the sender's memory), and prints "sink <bytes> <seconds>" too. A fetched body and a raw
stream are taken by the same loop: reads of up to a MiB into one buffer, nothing copied or kept,
so the receiver is not what limits either.

    files_bench_client.py --constants FILE --port N (--fetch NAME | --send PATH)
    files_bench_client.py --sink-port N
    files_bench_client.py --sendfile-sink PATH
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


BLOCK = 1 << 20


def take(sock, view, wanted=None):
    """Reads into `view` until `wanted` bytes came (until the peer closes when None), keeping
    nothing. Answers the count."""
    received = 0
    while wanted is None or received < wanted:
        n = sock.recv_into(view, BLOCK if wanted is None else min(BLOCK, wanted - received))
        if n == 0:
            if wanted is None:
                break
            raise SystemExit("the conversation closed after %d of %d body bytes" % (received, wanted))
        received += n
    return received


def fetch(constants, port, name):
    client, sock = connect(constants, port)
    if client.reader.buffer:
        raise SystemExit("bytes after the hello")
    view = memoryview(bytearray(BLOCK))
    started = time.monotonic()
    client.transport.send(client.request_frame("file", elements=[("filename", name)]))
    # The frame's head from the socket itself, then the body by the same loop as the sink's.
    reader = client.reader
    while True:
        header = reader._header()
        if header is not None and len(reader.buffer) >= header[1] + 4:
            xml_end = header[1] + 4 + struct.unpack_from(">i", reader.buffer, header[1])[0]
            if len(reader.buffer) >= xml_end:
                break
        n = sock.recv_into(view)
        if n == 0:
            raise SystemExit("the conversation closed before the answer's head")
        reader.feed(view[:n])
    total, at = header
    envelope = ec.Envelope(bytes(reader.buffer[at + 4:xml_end]), b"", False, False)
    length = total - xml_end
    in_head = len(reader.buffer) - xml_end
    del reader.buffer[:]
    take(sock, view, length - in_head)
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
    received = take(sock, memoryview(bytearray(BLOCK)))
    elapsed = time.monotonic() - started
    sock.close()
    return received, elapsed


SENDFILE_CALL = 16 << 20


def sendfile_sink(path):
    """A child sends the file with sendfile over loopback; this process takes it as sink() does."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    child = os.fork()
    if child == 0:
        code = 1
        try:
            peer, _ = listener.accept()
            with open(path, "rb") as f:
                size = os.fstat(f.fileno()).st_size
                offset = 0
                while offset < size:
                    sent = os.sendfile(peer.fileno(), f.fileno(), offset, min(SENDFILE_CALL, size - offset))
                    if sent == 0:
                        break
                    offset += sent
            peer.close()
            code = 0
        finally:
            os._exit(code)
    sock = socket.create_connection(listener.getsockname(), timeout=600)
    listener.close()
    started = time.monotonic()
    received = take(sock, memoryview(bytearray(BLOCK)))
    elapsed = time.monotonic() - started
    sock.close()
    _, status = os.waitpid(child, 0)
    if status != 0:
        raise SystemExit("the sendfile sender failed")
    return received, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sink-port", type=int)
    parser.add_argument("--sendfile-sink")
    parser.add_argument("--constants")
    parser.add_argument("--port", type=int)
    parser.add_argument("--fetch")
    parser.add_argument("--send")
    arguments = parser.parse_args()
    if arguments.sink_port:
        print("sink %d %.3f" % sink(arguments.sink_port), flush=True)
        return
    if arguments.sendfile_sink:
        print("sink %d %.3f" % sendfile_sink(arguments.sendfile_sink), flush=True)
        return
    constants = ec.Constants(arguments.constants)
    if arguments.fetch:
        print("fetch %d %.3f" % fetch(constants, arguments.port, arguments.fetch), flush=True)
    if arguments.send:
        print("send %d %.3f" % send(constants, arguments.port, arguments.send), flush=True)


if __name__ == "__main__":
    main()
