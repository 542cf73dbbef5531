"""Where the benches' apps connect from. Phones each have their own address, and the service
serves only so many conversations at once from one address ("connections-per-peer" in
server-limits.txt), so the apps of a bench come from many loopback addresses, a few from each:
127.1.0.1, 127.1.0.2, ...
"""

import socket


def source_address(n):
    """The n-th loopback address of the apps, from 127.1.0.1 on."""
    return "127.1.%d.%d" % (n // 254, n % 254 + 1)


def connect(port, source=None, timeout=60):
    """A socket connected to 127.0.0.1:port, from the source address when one is given."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    if source:
        # The port is chosen at connect, as for any outgoing connection: a bind to port 0 could
        # take a port held in TIME_WAIT for a server that is about to listen on it.
        sock.setsockopt(socket.IPPROTO_IP, getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24), 1)
        sock.bind((source, 0))
    sock.connect(("127.0.0.1", port))
    return sock
