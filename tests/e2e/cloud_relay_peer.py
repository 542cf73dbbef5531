#!/usr/bin/env python3
"""A cloud relay service for the end-to-end tests, written from the service's request and reply
forms alone: HTTPS on 127.0.0.1 (http.server and ssl, the certificate of a test CA), one folder
store per account in memory, keyed by (user, path) and holding the bytes as they were sent.

Every request is checked as the service checks it: a POST to the request address whose query
holds v, av, ov, d, am, m, cp, user, pass, t1, t2, action and path in that order; "pass" the MD5
of the account's pass phrase and the request address; "Date" (seconds since 2001-01-01 UTC)
within two minutes of the service's clock; "t2" the signature over the signature text and the
time factor of the constants file, with the host the client connected to. A wrong pass gets
Importance 101, a wrong Date or signature Importance 103. Then the action is carried out and
answered with Importance 100.

    cloud_relay_peer.py --cert PEM --key PEM --constants FILE --state DIR
                        [--account USER:PASS]... [--expect-host HOST]

The port goes to DIR/port once the service listens. Orders, one JSON object a line appended to
DIR/orders.jsonl by the test, each shape the reply to one later request (in order):
    {"importance": "101"}      another value ("" or null: no Importance field)
    {"pragma": "warning:x"}    a Pragma field
    {"status": 404}            another HTTP status
    {"body_hex": "..."}        another body (its real length)
    {"clock_offset": 300}      the service's clock moved for this request's Date check
    {"expect_host": "h"}       the host the signature must name from now on (kept)
An order with "on_action" (a request's action, "deleteFile") waits for the next request of that
action; the requests before it get no order.
Every request is recorded in DIR/requests.jsonl: action, path, user, cp, the verdict ("ok",
"pass", "date", "signature", "query", "address") and, for "sendFile" up to 1 MiB, the body
deciphered under the account's pass phrase (hex; null when it does not decipher).
"""
import argparse
import hashlib
import http.server
import json
import math
import os
import ssl
import time
import urllib.parse

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

KEYS = ["v", "av", "ov", "d", "am", "m", "cp", "user", "pass", "t1", "t2", "action", "path"]
EPOCH_2001 = 978307200
DATE_TOLERANCE = 120
# A larger sent file (a benchmark's) is stored but not recorded.
RECORDED_BODY_BYTES = 1 << 20


def md5_hex(data):
    return hashlib.md5(data).hexdigest()


def decipher(body, pass_phrase):
    try:
        key = hashlib.md5(pass_phrase.encode("utf-8")).digest()
        dec = Cipher(algorithms.AES(key), modes.CBC(bytes(16))).decryptor()
        padded = dec.update(body) + dec.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError:
        return None


def read_constants(path):
    """The "name<TAB>value" lines of a protocol constants file."""
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line and not line.startswith("#") and "\t" in line:
                name, value = line.split("\t", 1)
                values[name] = value
    return values


def cut7(text):
    return text if len(text) < 7 else text[:-7]


class Service:
    def __init__(self, args):
        values = read_constants(args.constants)
        self.signature = values["cloudSignature"]
        self.factor = float(values["cloudTimeFactor"])
        self.address = values["cloudRequestAddress"]
        self.expect_host = args.expect_host or values["cloudHost"].rsplit(":", 1)[0]
        self.accounts = dict(a.split(":", 1) for a in args.account)
        self.state = args.state
        self.orders_read = 0
        self.store = {}    # (user, path) -> (bytes, time)
        self.folders = set()  # (user, path)

    def next_order(self, action):
        path = os.path.join(self.state, "orders.jsonl")
        if not os.path.exists(path):
            return {}
        with open(path, encoding="utf-8") as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        if self.orders_read >= len(lines):
            return {}
        order = json.loads(lines[self.orders_read])
        if order.get("on_action", action) != action:
            return {}
        self.orders_read += 1
        if "expect_host" in order:
            self.expect_host = order["expect_host"]
        return order

    def record(self, entry):
        with open(os.path.join(self.state, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def signature_matches(self, q, date):
        text = cut7(q["user"] + q["pass"]) + self.signature + self.expect_host + self.address + q["t1"]
        text = cut7(text)
        # The client signs its exact time; the Date field is that time rounded to the second.
        low = math.trunc((date - 0.5) * self.factor)
        high = math.trunc((date + 0.5) * self.factor)
        for n in range(min(low, high), max(low, high) + 1):
            if md5_hex((text + str(n)).encode("utf-8")) == q["t2"]:
                return True
        return False

    def check(self, target, date_field, order):
        """The verdict on a request and its query values."""
        split = urllib.parse.urlsplit(target)
        if split.path != self.address:
            return "address", {}
        pairs = [p.split("=", 1) for p in split.query.split("&")] if split.query else []
        if [p[0] for p in pairs] != KEYS or any(len(p) != 2 for p in pairs):
            return "query", {}
        q = {k: urllib.parse.unquote_to_bytes(v).decode("utf-8", "surrogateescape") for k, v in pairs}
        pass_phrase = self.accounts.get(q["user"])
        if pass_phrase is None or md5_hex((pass_phrase + self.address).encode("utf-8")) != q["pass"]:
            return "pass", q
        try:
            date = int(date_field)
        except (TypeError, ValueError):
            return "date", q
        now = time.time() - EPOCH_2001 + order.get("clock_offset", 0)
        if abs(now - date) > DATE_TOLERANCE:
            return "date", q
        if not self.signature_matches(q, date):
            return "signature", q
        return "ok", q

    def listing(self, user, folder):
        prefix = folder if folder.endswith("/") else folder + "/"
        lines = []
        subfolders = set()
        for (owner, path), (data, stamp) in sorted(self.store.items()):
            if owner != user or not path.startswith(prefix):
                continue
            rest = path[len(prefix):]
            if "/" in rest:
                subfolders.add(prefix + rest.split("/")[0])
            else:
                lines.append("%s\tf\t%.1f\t%d\n" % (path, stamp, len(data)))
        for owner, path in self.folders:
            if owner == user and path.startswith(prefix) and path != prefix.rstrip("/") and \
                    "/" not in path[len(prefix):].rstrip("/"):
                subfolders.add(path.rstrip("/"))
        lines += ["%s\td\n" % name for name in sorted(subfolders)]
        return "".join(lines).encode("utf-8")

    def act(self, q, body):
        """The reply body of an accepted request. A path is read from the account's folder: one
        without a leading "/" ("Pelrano", as the server lists its relay folder) names the same
        item as with it."""
        user, path, action = q["user"], q["path"], q["action"]
        if not path.startswith("/"):
            path = "/" + path
        if action == "dirList":
            return self.listing(user, path)
        if action == "getFile":
            return self.store.get((user, path), (b"", 0))[0]
        if action == "sendFile":
            self.store[(user, path)] = (body, time.time() - EPOCH_2001)
            return path.encode("utf-8")
        if action == "createDir":
            self.folders.add((user, path))
            return b""
        if action == "deleteDir":
            prefix = "/" if path == "/" else path.rstrip("/") + "/"
            for key in [k for k in self.store if k[0] == user and (k[1].startswith(prefix) or path == "/")]:
                del self.store[key]
            self.folders = {f for f in self.folders if f[0] != user or not (f[1].startswith(prefix) or f[1] == path)}
            return b""
        if action == "deleteFile":
            self.store.pop((user, path), None)
            return b""
        return b""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None

    def log_message(self, *args):
        pass

    def do_POST(self):
        service = self.service
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        order = service.next_order(query.get("action", [None])[0])
        verdict, q = service.check(self.path, self.headers.get("Date"), order)
        entry = {"verdict": verdict, "action": q.get("action"), "path": q.get("path"), "user": q.get("user"),
                 "cp": q.get("cp"), "host": self.headers.get("Host"), "length": len(body)}
        importance = {"ok": "100", "pass": "101"}.get(verdict, "103")
        reply = b""
        if verdict == "ok":
            if q["action"] == "sendFile" and len(body) <= RECORDED_BODY_BYTES:
                plain = decipher(body, service.accounts[q["user"]])
                entry["plain"] = plain.hex() if plain is not None else None
            reply = service.act(q, body)
        service.record(entry)
        if "importance" in order:
            importance = order["importance"]
        if "body_hex" in order:
            reply = bytes.fromhex(order["body_hex"])
        self.send_response(order.get("status", 200))
        if order.get("pragma"):
            self.send_header("Pragma", order["pragma"])
        if importance:
            self.send_header("Importance", importance)
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)
        self.close_connection = True


class TLSServer(http.server.HTTPServer):
    """Ends every TLS session with its closing alert before the socket goes, as web servers do."""

    def shutdown_request(self, request):
        try:
            request.unwrap()
        except (OSError, ValueError):
            pass
        super().shutdown_request(request)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--constants", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--account", action="append", default=[])
    parser.add_argument("--expect-host")
    args = parser.parse_args()
    Handler.service = Service(args)
    server = TLSServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(args.state, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
