"""Sends print requests to a running Pelrano server with the reference client and writes each
answer as one JSON object on a line of its own on standard output:
{"type": ..., "elements": [[name, text], ...]}. Then it hangs up (so the server may print
them), or with --hold keeps every conversation open until it is killed.

    send_print.py --constants FILE --port N --printer NAME --file PATH [--format JPEG]
                  [--name FILE_NAME] [--option NAME=VALUE ...]
                  [--connections C] [--count N] [--hold]

With --count, N requests go over each of C conversations, named "<n>-<FILE_NAME>".
"""

import argparse
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--printer", required=True)
    parser.add_argument("--file", required=True)
    parser.add_argument("--format", default="JPEG")
    parser.add_argument("--name")
    parser.add_argument("--option", action="append", default=[])
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--count", type=int)
    parser.add_argument("--hold", action="store_true")
    arguments = parser.parse_args()

    with open(arguments.file, "rb") as f:
        body = f.read()
    name = arguments.name or os.path.basename(arguments.file)
    options = [option.partition("=")[::2] for option in arguments.option]

    constants = ec.Constants(arguments.constants)
    transports = []
    number = 0
    for _ in range(arguments.connections):
        sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=60)
        transport = ec.SocketTransport(sock)
        transports.append(transport)
        client = ec.Client(transport, constants)
        client.read_hello()
        for _ in range(arguments.count or 1):
            number += 1
            file_name = "%d-%s" % (number, name) if arguments.count else name
            elements = ec.print_elements(arguments.printer, file_name, arguments.format, 1, options)
            answer = client.request("print", body=body, elements=elements)
            json.dump({"type": answer.type, "elements": answer.elements}, sys.stdout)
            sys.stdout.write("\n")
            sys.stdout.flush()
    while arguments.hold:
        time.sleep(1)
    for transport in transports:
        transport.close()


if __name__ == "__main__":
    main()
