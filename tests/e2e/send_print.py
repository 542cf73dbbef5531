"""Sends print requests to a running Pelrano server with the reference client and writes each
answer as one JSON object on a line of its own on standard output:
{"type": ..., "elements": [[name, text], ...]}. Then it hangs up (so the server may print
them), or with --hold keeps every conversation open until it is killed.

    send_print.py --constants FILE --port N --printer NAME --file PATH [--format JPEG]
                  [--name FILE_NAME] [--option NAME=VALUE ...]
                  [--connections C] [--count N] [--hold] [--user NAME --password TEXT]

With --count, N requests go over each of C conversations, named "<n>-<FILE_NAME>". --user and
--password are sent as each request's credentials.

    send_print.py --constants FILE --port N --plan PLAN.json [--hold]

    send_print.py --constants FILE --port N --list [--host ADDRESS]

With --list, one conversation asks for the printer list and writes the answer with the hello's
"needsPwd"; --host names the server's address (127.0.0.1 unless given, ::1 for IPv6).

With --plan, the requests of the plan go out in its order, each over its conversation: a JSON
list of objects with "connection" (0, 1, ...), "printer", "file", "format", "name", and
optionally "copies", "did", "pnx", "options" ([[name, option], ...]), "user" (sent as the
request's credentials) and "compress" (a compressed frame). Each answer line then carries the
request's "name" too.
"""

import argparse
import json
import os
import signal
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--printer")
    parser.add_argument("--file")
    parser.add_argument("--plan")
    parser.add_argument("--format", default="JPEG")
    parser.add_argument("--name")
    parser.add_argument("--option", action="append", default=[])
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--count", type=int)
    parser.add_argument("--hold", action="store_true")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--timeout", type=float, default=60,
                        help="seconds a listing waits for each answer")
    arguments = parser.parse_args()

    constants = ec.Constants(arguments.constants)
    if arguments.list:
        began = time.monotonic()
        sock = socket.create_connection((arguments.host, arguments.port), timeout=arguments.timeout)
        client = ec.Client(ec.SocketTransport(sock), constants)
        hello = client.read_hello()
        answer = client.request("printerList")
        # From the connection's start to the list's answer.
        milliseconds = round((time.monotonic() - began) * 1000)
        json.dump({"hello": hello.type, "needsPwd": hello.get("needsPwd"), "type": answer.type,
                   "printers": [p[0] for p in ec.printer_list(answer)], "milliseconds": milliseconds},
                  sys.stdout)
        sys.stdout.write("\n")
        sock.close()
        return
    if arguments.plan:
        with open(arguments.plan, encoding="utf-8") as f:
            plan = json.load(f)
        transports = send_plan(arguments.port, constants, plan)
        while arguments.hold:
            signal.pause()
        for transport in transports:
            transport.close()
        return

    with open(arguments.file, "rb") as f:
        body = f.read()
    name = arguments.name or os.path.basename(arguments.file)
    options = [option.partition("=")[::2] for option in arguments.option]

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
            answer = client.request("print", body=body, elements=elements, user_name=arguments.user,
                                    password=arguments.password)
            json.dump({"type": answer.type, "elements": answer.elements}, sys.stdout)
            sys.stdout.write("\n")
            sys.stdout.flush()
    while arguments.hold:
        signal.pause()
    for transport in transports:
        transport.close()


def send_plan(port, constants, plan):
    """Sends the plan's requests in order and writes each answer; returns the open transports."""
    transports = []
    clients = []
    for _ in range(max(entry["connection"] for entry in plan) + 1):
        sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        transport = ec.SocketTransport(sock)
        transports.append(transport)
        client = ec.Client(transport, constants)
        client.read_hello()
        clients.append(client)
    for entry in plan:
        with open(entry["file"], "rb") as f:
            body = f.read()
        elements = ec.print_elements(entry["printer"], entry["name"], entry["format"], entry.get("copies", 1),
                                     [tuple(option) for option in entry.get("options", [])],
                                     did=entry.get("did", 0), pnx=entry.get("pnx", 0))
        answer = clients[entry["connection"]].request("print", body=body, elements=elements,
                                                      user_name=entry.get("user", ""),
                                                      compress=entry.get("compress", False))
        json.dump({"name": entry["name"], "type": answer.type, "elements": answer.elements}, sys.stdout)
        sys.stdout.write("\n")
        sys.stdout.flush()
    return transports


if __name__ == "__main__":
    main()
