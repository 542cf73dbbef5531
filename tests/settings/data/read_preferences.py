#!/usr/bin/env python3
"""Reads the first fields of a settings file without the program's code.

Usage: read_preferences.py <settings file>
The key text of the settings stream comes from the environment variable
PELRANO_STREAM_KEY_TEXT (never the command line). The body behind the plain four-byte header
is deciphered with openssl: AES-128-CBC, zero IV, key = MD5 of the pass phrase, which is the
lowercase hex MD5 of the key text. A file that ends in the tag "S256" and 32 bytes carries the
SHA-256 of the deciphered stream there; it is checked ("digest=ok", or the script fails), and a
file without it reports "digest=none". Prints one "name=value" line per field; secrets are shown
only by length.
"""
import base64
import hashlib
import os
import struct
import subprocess
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n < 0 or self.pos + n > len(self.data):
            raise ValueError("stream ends at %d, wanted %d bytes" % (self.pos, n))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def num(self, fmt):
        return struct.unpack(">" + fmt, self.take(struct.calcsize(">" + fmt)))[0]

    def text(self):
        n = self.num("i")
        code = self.num("I")
        raw = self.take(n) if n > 0 else b""
        if code == 256:
            return raw.decode("utf-8")
        if code == 1200:
            return raw.decode("utf-16-le")
        if code == 1201:
            return raw.decode("utf-16-be")
        return raw.decode("latin-1")

    def protected(self):
        stored = self.text()
        flag = self.num("b")
        self.num("i")
        return base64.b64decode(stored).decode("utf-8", "replace") if flag == 1 else stored


def main():
    path = sys.argv[1]
    key_text = os.environ["PELRANO_STREAM_KEY_TEXT"].encode("utf-8")
    data = open(path, "rb").read()
    version, fmt = struct.unpack(">hH", data[:4])
    # The file marks the high byte of its format version when a digest trailer follows.
    marked = (fmt & 0x8000) != 0
    fmt &= 0x7FFF
    pass_phrase = hashlib.md5(key_text).hexdigest().encode("ascii")
    key = hashlib.md5(pass_phrase).hexdigest()
    stored_digest = None
    if fmt >= 3 and len(data) >= 4 + 16 + 36 and data[-36:-32] == b"S256":
        stored_digest = data[-32:]
        data = data[:-36]
    elif marked:
        sys.exit("the file is marked as carrying a digest and has none")
    body = subprocess.run(
        ["openssl", "enc", "-d", "-aes-128-cbc", "-K", key, "-iv", "0"],
        input=data[4:], capture_output=True, check=True).stdout
    if stored_digest is not None and hashlib.sha256(body).digest() != stored_digest:
        sys.exit("digest does not match the deciphered stream")
    r = Reader(body)
    out = []
    out.append(("digest", "none" if stored_digest is None else "ok"))
    out.append(("fileVersion", version))
    out.append(("fileFormat", fmt))
    out.append(("version", r.num("h")))
    out.append(("format", r.num("h")))
    out.append(("flags", "%08x" % r.num("I")))
    out.append(("serverPort", r.num("H")))
    out.append(("imageSizeMM", repr(r.num("d"))))
    out.append(("printingPaused", r.num("B")))
    out.append(("defaultMarginsMM", ",".join(repr(r.num("d")) for _ in range(4))))
    out.append(("passwordLength", len(r.protected())))
    out.append(("sharedFolder", r.text()))
    out.append(("textFontSize", r.num("h")))
    out.append(("contactFontSize", r.num("h")))
    for name, value in out:
        print("%s=%s" % (name, value))


if __name__ == "__main__":
    main()
