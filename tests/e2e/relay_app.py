#!/usr/bin/env python3
"""The app's side of the relays, written from the relay formats alone (docs/app-protocol.md,
section 8): relay payloads enciphered and deciphered with python3-cryptography.

    relay_app.py encrypt < plain > payload-text
    relay_app.py decrypt < payload-text > plain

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

STANDARD = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
DEFAULT_CONSTANTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "text",
                                 "envelope_protocol.txt")


def load_constants(path):
    values = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            name, _, value = line.partition("\t")
            values[name] = value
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["encrypt", "decrypt"])
    parser.add_argument("--constants", default=DEFAULT_CONSTANTS)
    args = parser.parse_args()
    payload = RelayPayload(*load_constants(args.constants))
    data = sys.stdin.buffer.read()
    try:
        out = payload.encrypt(data) if args.action == "encrypt" else payload.decrypt(data)
    except ValueError as e:
        print("relay_app: payload does not decipher: %s" % e, file=sys.stderr)
        return 2
    sys.stdout.buffer.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
