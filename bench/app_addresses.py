"""Where the benches' apps connect from. Phones each have their own address, and the service
serves only so many conversations at once from one address ("connections-per-peer" in
server-limits.txt), so the apps of a bench come from many loopback addresses, a few from each:
127.1.0.1, 127.1.0.2, ...
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import envelope_client as ec  # noqa: E402


def source_address(n):
    """The n-th loopback address of the apps, from 127.1.0.1 on."""
    return "127.1.%d.%d" % (n // 254, n % 254 + 1)


def connect(port, source=None, timeout=60):
    """A socket connected to 127.0.0.1:port, from the source address when one is given."""
    return ec.connect(port, source, timeout)
