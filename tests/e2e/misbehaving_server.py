"""A server of the envelope protocol that misbehaves on purpose, for the program's client.

    misbehaving_server.py --constants FILE --scenario NAME --port-file PATH

Listens on 127.0.0.1, writes its port to PATH, serves one connection as the scenario says and
writes one JSON object on standard output: {"requests": [types the client sent], "closed": the
client closed the connection}. Scenarios:
    silent        accepts and sends nothing
    mid-reply     sends half a hello, then closes the connection
    malformed     sends a frame whose length word is 0
    oversize      sends a frame that announces 6 GiB
    error         hello, then an error reply to the request
    old-hello     a hello of pel/2.4.9
    print-list    hello, success to the print, then a printer list to the printer-list request
"""

import argparse
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402


def serve(server, scenario, requests):
    def take():
        envelope = server.request()
        if envelope is not None:
            requests.append(envelope.type)
        return envelope

    if scenario == "silent":
        return
    if scenario == "mid-reply":
        frame = ec.write_frame(ec.build_xml("hello", [("seq", "0" * 32), ("model", "pel/3.2.0.7")]))
        server.send(frame[:len(frame) // 2])
        server.socket.shutdown(socket.SHUT_RDWR)
        return
    if scenario == "malformed":
        server.send(struct.pack(">II", 0, 0) + b"<header>")
        return
    if scenario == "oversize":
        server.send(struct.pack(">IIII", ec.LONG_FORM_MARKER, ec.MAX_SHORT_FRAME, ec.MAX_SHORT_FRAME, 0) +
                    b"\0\0\0\x10<header>")
        return
    if scenario == "old-hello":
        server.hello(model="pel/2.4.9")
        return
    server.hello(server_name="Misbehaving")
    first = take()
    if scenario == "error":
        server.reply("error", [("statusMessage", "133"), ("detail", "133"), ("userMessage", "No such thing")])
        return
    if scenario == "print-list" and first is not None and first.type == "print":
        server.reply("success")
        if take() is not None:
            server.reply("printerList", [("printers", [("printer", ""), ("name", "Laser")]),
                                         ("printerAttrs", [("printerAttr", [("name", "Laser"), ("attr", "6")])]),
                                         ("serverName", "Misbehaving"), ("exdt", "pdf")])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--port-file", required=True)
    arguments = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(arguments.port_file + ".part", "w", encoding="ascii") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename(arguments.port_file + ".part", arguments.port_file)
    listener.settimeout(60)
    sock, _ = listener.accept()
    server = ec.ScriptedServer(sock, ec.Constants(arguments.constants))
    requests = []
    serve(server, arguments.scenario, requests)
    closed = server.wait_for_close(30)
    print(json.dumps({"requests": requests, "closed": closed}))
    sock.close()
    listener.close()


if __name__ == "__main__":
    main()
