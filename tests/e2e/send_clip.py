"""Sends one "sendClip" request to a running Pelrano server with the reference client and writes
the answer as one JSON object on standard output: {"type": ..., "elements": [[name, text], ...]}.

    send_clip.py --constants FILE (--port N [--host ADDRESS] | --browse SERVICE) [--source ADDRESS]
                 --sender NAME
                 (--items ITEMS.json | --file PATH --type TYPE --name ITEM_NAME [--part-size N])

ITEMS.json is a list of [type, name, data] with data in hexadecimal. --file streams one item of any
size from the file, in parts of --part-size bytes. --source binds the connection to that local
address. --browse finds the server with avahi-browse
(the first IPv4 entry of the service name) and sends to the address and port it resolves.
"""

import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402


def browse(service):
    """(address, port) of the announced service, from avahi-browse's resolved entries."""
    deadline = time.monotonic() + 180  # generous: a busy machine is slow, and the loop ends when found
    while time.monotonic() < deadline:
        out = subprocess.run(["avahi-browse", "-rpt", "_mervolantix._tcp"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            fields = line.split(";")
            if len(fields) >= 9 and fields[0] == "=" and fields[2] == "IPv4" and fields[3] == service:
                return fields[7], int(fields[8])
        time.sleep(0.25)
    raise SystemExit("avahi-browse did not find " + service)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int)
    parser.add_argument("--source")
    parser.add_argument("--browse")
    parser.add_argument("--sender", required=True)
    parser.add_argument("--items")
    parser.add_argument("--file")
    parser.add_argument("--type", default="public.data")
    parser.add_argument("--name", default="")
    parser.add_argument("--part-size", type=int, default=ec.CLIP_PART_SIZE)
    arguments = parser.parse_args()

    host, port = browse(arguments.browse) if arguments.browse else (arguments.host, arguments.port)
    constants = ec.Constants(arguments.constants)
    sock = ec.connect(port, arguments.source, timeout=600, host=host)
    transport = ec.SocketTransport(sock)
    client = ec.Client(transport, constants)
    client.read_hello()
    if arguments.file:
        answer = client.send_clip_file(arguments.sender, arguments.type, arguments.name, arguments.file,
                                       arguments.part_size)
    else:
        with open(arguments.items, encoding="utf-8") as f:
            items = [(t, n, bytes.fromhex(d)) for t, n, d in json.load(f)]
        answer = client.send_clip(arguments.sender, items)
    print(json.dumps({"type": answer.type, "elements": answer.elements, "address": host}))
    transport.close()


if __name__ == "__main__":
    main()
