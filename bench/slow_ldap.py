"""A directory that answers late, for the check flood of the LAN shares benchmark
(lan_check_flood.h): an LDAP server on loopback that answers each simple bind `delay` seconds
after it came, every bind of every connection on its own (a slow directory, not a busy one),
success for the one account `bind-name` with `password`, invalidCredentials (49) for any other.
It writes the port it listens on to `port-file` once it listens, and runs until it is killed.

    slow_ldap.py --port-file PATH --bind-name DN --password TEXT [--delay 3]
"""

import argparse
import os
import socket
import threading
import time

INVALID_CREDENTIALS = 49


def ber_length(length):
    if length < 0x80:
        return bytes([length])
    octets = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(octets)]) + octets


def ber(tag, content):
    return bytes([tag]) + ber_length(len(content)) + content


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data


def read_message(sock):
    """One LDAP message: its tag and content."""
    tag = read_exactly(sock, 1)[0]
    first = read_exactly(sock, 1)[0]
    length = first
    if first & 0x80:
        length = int.from_bytes(read_exactly(sock, first & 0x7F), "big")
    return tag, read_exactly(sock, length)


def elements(content):
    """The (tag, content) of each element of a BER sequence's content."""
    at = 0
    while at < len(content):
        tag = content[at]
        first = content[at + 1]
        at += 2
        length = first
        if first & 0x80:
            count = first & 0x7F
            length = int.from_bytes(content[at:at + count], "big")
            at += count
        yield tag, content[at:at + length]
        at += length


def bind_response(message_id, code):
    result = ber(0x0A, bytes([code])) + ber(0x04, b"") + ber(0x04, b"")
    return ber(0x30, ber(0x02, message_id) + ber(0x61, result))


def serve(sock, arguments):
    try:
        while True:
            tag, content = read_message(sock)
            if tag != 0x30:
                return
            parts = list(elements(content))
            if len(parts) < 2:
                return
            message_id, (operation, body) = parts[0][1], parts[1]
            if operation != 0x60:
                # An unbind, or anything else: the conversation ends.
                return
            fields = list(elements(body))
            name = fields[1][1].decode("utf-8", "replace") if len(fields) > 1 else ""
            password = fields[2][1].decode("utf-8", "replace") if len(fields) > 2 else ""
            time.sleep(arguments.delay)
            right = name == arguments.bind_name and password == arguments.password
            sock.sendall(bind_response(message_id, 0 if right else INVALID_CREDENTIALS))
    except (OSError, EOFError, IndexError):
        pass
    finally:
        sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--bind-name", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--delay", type=float, default=3)
    arguments = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(512)
    written = arguments.port_file + ".part"
    with open(written, "w") as out:
        out.write(str(listener.getsockname()[1]))
    os.rename(written, arguments.port_file)
    while True:
        sock, _ = listener.accept()
        threading.Thread(target=serve, args=(sock, arguments), daemon=True).start()


if __name__ == "__main__":
    main()
