#!/usr/bin/env python3
"""The app's side of the relays, written from the relay formats alone (docs/app-protocol.md,
section 8): relay payloads enciphered and deciphered with python3-cryptography, job mails
composed and printer-list mails read with Python's email package.

    relay_app.py encrypt < plain > payload-text
    relay_app.py decrypt < payload-text > plain
    relay_app.py job-mail --relay N --jid J --headers FILE [--doc FILE]... > mail
    relay_app.py job-mail --relay N --jid J --key KEY --printer P [--printer P]... [--doc FILE]... > mail
    relay_app.py read-list < mail > deciphered printers.info

The pass phrase and alphabet come from resources/text/envelope_protocol.txt, or from the file
named by --constants (an override file of the same form). A payload that does not decipher ends
the program with status 2 and a line on stderr.
"""
import argparse
import base64
import hashlib
import os
import sys

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from envelope_client import Client, Constants, build_xml, print_elements, request_digest

STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
DEFAULT_CONSTANTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "text",
                                 "envelope_protocol.txt")


def load_constants(path):
    values = Constants(path).values
    return values["relayPassPhrase"], values["relayAlphabet"]


class RelayPayload:
    def __init__(self, pass_phrase, alphabet):
        if sorted(alphabet) != sorted(STANDARD) or len(alphabet) != 64:
            raise ValueError("relay alphabet is no permutation of Base64's")
        self.key = hashlib.md5(pass_phrase.encode("utf-8")).digest()
        self.to_standard = str.maketrans(alphabet, STANDARD)
        self.from_standard = str.maketrans(STANDARD, alphabet)

    def _cipher(self):
        return Cipher(algorithms.AES(self.key), modes.CBC(bytes(16)))

    def encrypt(self, plain):
        padder = padding.PKCS7(128).padder()
        enc = self._cipher().encryptor()
        cipher = enc.update(padder.update(plain) + padder.finalize()) + enc.finalize()
        text = base64.b64encode(cipher).decode("ascii").translate(self.from_standard)
        lines = [text[i:i + 72] for i in range(0, len(text), 72)]
        out = "\r\n".join(lines)
        if len(text) % 72 == 0 and text:
            out += "\r\n"
        return out.encode("ascii")

    def decrypt(self, text):
        chars = text.decode("latin-1")
        chars = "".join(c for c in chars if c not in "\r\n ").split("=")[0]
        b64 = chars.translate(self.to_standard)
        if len(b64) % 4 == 1:  # a lone last character holds no whole byte
            b64 = b64[:-1]
        b64 += "=" * (-len(b64) % 4)
        cipher = base64.b64decode(b64)
        dec = self._cipher().decryptor()
        padded = dec.update(cipher) + dec.finalize()
        unpadder = padding.PKCS7(128).unpadder()
        return unpadder.update(padded) + unpadder.finalize()


def job_mail(payload, relay_number, jid, headers, documents, address="relay@example.org"):
    """A job mail as an app leaves it: the enciphered request headers in "printers.info", then
    one attachment per document, in request order."""
    from email.mime.application import MIMEApplication
    from email.mime.multipart import MIMEMultipart
    from email.mime.text import MIMEText

    mail = MIMEMultipart("mixed")
    mail["Subject"] = "Pelrano automated email"
    mail["From"] = address
    mail["To"] = address
    mail["X-Pelrano-ID"] = str(relay_number)
    mail["X-Pelrano-Type"] = "job"
    mail["X-Pelrano-JID"] = str(jid)
    mail.attach(MIMEText("Print job\r\n", "plain", "us-ascii"))
    info = MIMEApplication(b"", "octet-stream", _encoder=lambda part: None, name="printers.info")
    info.set_payload(payload.encrypt(headers).decode("ascii"))
    info["Content-Transfer-Encoding"] = "base64"
    info.add_header("Content-Disposition", "attachment", filename="printers.info")
    mail.attach(info)
    for path in documents:
        with open(path, "rb") as f:
            part = MIMEApplication(f.read(), "octet-stream", name=os.path.basename(path))
        part.add_header("Content-Disposition", "attachment", filename=os.path.basename(path))
        mail.attach(part)
    return mail.as_bytes(policy=mail.policy.clone(linesep="\r\n"))


def print_headers(constants, key, printers, documents):
    """The print requests of a job, one per printer, signed with the invitation's key text as
    the hello seq value; the n-th request carries the n-th document (none past the last)."""
    app = Client(None, constants)
    app.challenge = key
    xml = b""
    for n, printer in enumerate(printers):
        path = documents[n] if n < len(documents) else None
        body = b""
        if path:
            with open(path, "rb") as f:
                body = f.read()
        name = os.path.basename(path) if path else "missing.pdf"
        digest = request_digest(constants, app.run_id, app.MODEL, key, body)
        xml += build_xml("print", app.header_elements(digest) + print_elements(printer, name, "PDF", 1))
    return xml


def read_list(payload, raw):
    """The deciphered "printers.info" of a printer-list mail: the server's "pei" envelope."""
    import email
    import email.policy

    mail = email.message_from_bytes(raw, policy=email.policy.default)
    if mail["X-Pelrano-Type"] != "printerList" or not str(mail["Subject"]).startswith("Pelrano automated email"):
        raise ValueError("not a printer-list mail")
    for part in mail.walk():
        if part.get_filename() == "printers.info":
            return payload.decrypt(part.get_payload(decode=False).encode("ascii"))
    raise ValueError("no printers.info part")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["encrypt", "decrypt", "job-mail", "read-list"])
    parser.add_argument("--constants", default=DEFAULT_CONSTANTS)
    parser.add_argument("--relay", type=int, default=0)
    parser.add_argument("--jid", type=int, default=0)
    parser.add_argument("--headers")
    parser.add_argument("--doc", action="append", default=[])
    parser.add_argument("--key", help="sign print requests for these printers with the key text")
    parser.add_argument("--printer", action="append", default=[])
    parser.add_argument("--pass-phrase", help="encipher with this pass phrase instead")
    args = parser.parse_args()
    pass_phrase, alphabet = load_constants(args.constants)
    payload = RelayPayload(args.pass_phrase or pass_phrase, alphabet)
    try:
        if args.action == "job-mail":
            if args.key is not None:
                headers = print_headers(Constants(args.constants), args.key, args.printer, args.doc)
            else:
                with open(args.headers, "rb") as f:
                    headers = f.read()
            out = job_mail(payload, args.relay, args.jid, headers, args.doc)
        elif args.action == "read-list":
            out = read_list(payload, sys.stdin.buffer.read())
        else:
            data = sys.stdin.buffer.read()
            out = payload.encrypt(data) if args.action == "encrypt" else payload.decrypt(data)
    except ValueError as e:
        print("relay_app: payload does not decipher: %s" % e, file=sys.stderr)
        return 2
    sys.stdout.buffer.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
