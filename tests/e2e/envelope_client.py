"""A small client of the Pelrano envelope protocol, the tests' reference for what an app sends.

Frames (all words 32-bit big-endian):
    length word     the frame's total size, this word included; or the long-form marker
                    0x80000001 (counting 0x7FFFFFFF bytes), part lengths and a word 0
    XML length      bytes of the XML part as carried (after encipherment, before compression)
    b"x"            optional: the XML part is enciphered
    b"z"            optional: the rest is one gzip stream of XML part and body
    XML part, body

The client talks through a transport with two methods, send(bytes) and recv(max) -> bytes
(b"" at the end): StreamTransport wraps a pair of binary streams, such as a child process's
pipes or a socket's makefile() pair.
"""

import base64
import gzip
import hashlib
import os
import struct
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAX_SHORT_FRAME = 0x7FFFFFFF
LONG_FORM_MARKER = 0x80000001
CIPHER_MARK = b"x"
COMPRESSION_MARK = b"z"
GZIP_MAGIC = b"\x1f\x8b"
MAX_LENGTH_PARTS = 8
# The longest clip item that travels whole; longer ones go in parts of this size.
CLIP_PART_SIZE = 0x7FFFFFFF


class ProtocolError(Exception):
    pass


# --- Constants -------------------------------------------------------------------------------

class Constants:
    """The shared constants, read from a file of "name<TAB>value" lines."""

    def __init__(self, path):
        self.values = {}
        self.capabilities = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if not line or line.startswith("#"):
                    continue
                fields = line.split("\t")
                if fields[0] == "cap":
                    self.capabilities.append(fields[1:])
                elif fields[0] != "icon":
                    self.values[fields[0]] = fields[1]
        self.keys = decode_envelope_keys(self.values["envelopeKeys"])

    @property
    def info(self):
        return self.values["info"]

    @property
    def cipher_key(self):
        return self.keys[0]

    @property
    def request_key(self):
        return self.keys[1]

    def auth_key(self, app_code):
        alternate = app_code == self.values["altKeyApp"]
        return self.values["altAuthKey" if alternate else "authKey"]


def decode_envelope_keys(stored):
    """The key lines of the stored text: read backwards it is Base64 of the lines XOR 0x2C."""
    text = stored[::-1]
    text += "=" * (-len(text) % 4)
    plain = bytes(b ^ 0x2C for b in base64.b64decode(text))
    return [line.strip() for line in plain.decode("utf-8").split("\n")]


# --- Cipher and digests ----------------------------------------------------------------------

def _cipher(pass_phrase):
    key = hashlib.md5(pass_phrase.encode("utf-8")).digest()
    return Cipher(algorithms.AES(key), modes.CBC(bytes(16)))


def encipher(data, pass_phrase):
    """AES-128-CBC, zero IV, PKCS#7 padding, key = MD5 of the pass phrase."""
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = _cipher(pass_phrase).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def decipher(data, pass_phrase):
    if not data or len(data) % 16:
        raise ProtocolError("cipher text is not whole blocks")
    decryptor = _cipher(pass_phrase).decryptor()
    padded = decryptor.update(data) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    try:
        return unpadder.update(padded) + unpadder.finalize()
    except ValueError as e:
        raise ProtocolError("bad cipher padding") from e


def md5_hex(data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return hashlib.md5(data).hexdigest()


def version_number(version_text):
    """The model's version as a number: of "a.b.c.d" the dots after the first are dropped."""
    head, _, rest = version_text.partition(".")
    digits = "".join(c for c in rest if c.isdigit() or c == ".").replace(".", "")
    return float(head + "." + digits) if digits else float(head)


def request_digest(constants, run_id, model, challenge, body):
    """The "seq" of a request: MD5 hex of id, auth key, challenge, body length in decimal,
    [the version with three decimals, alternate-key app only], [MD5 hex of the body's first 30
    bytes, when there is a body]."""
    return body_digest(constants, run_id, model, challenge, len(body), body[:30])


def body_digest(constants, run_id, model, challenge, body_length, body_start):
    """request_digest of a body known by its length and its start (at least its first 30
    bytes), so that a large body need not be held."""
    app_code, _, version_text = model.partition("/")
    text = run_id + constants.auth_key(app_code) + challenge + str(body_length)
    if app_code == constants.values["altKeyApp"]:
        text += "%.3f" % version_number(version_text)
    if body_length:
        text += md5_hex(body_start[:30])
    return md5_hex(text)


def password_digest(constants, model, challenge, password):
    """The "ts" of a request to a server with a password."""
    app_code = model.partition("/")[0]
    return md5_hex(password + constants.auth_key(app_code) + challenge)


def credentials_text(constants, run_id, user_name, password):
    """The "timestamp" of a request: Base64 of the enciphered "user\\npassword"; the pass
    phrase is the request's id, run-time key 1 and the request-check suffix."""
    pass_phrase = run_id + constants.request_key + constants.values["requestCheckSuffix"]
    plain = (user_name + "\n" + password).encode("utf-8")
    return base64.b64encode(encipher(plain, pass_phrase)).decode("ascii")


# --- XML part --------------------------------------------------------------------------------

def element_text(elements):
    """(name, content) pairs as XML elements in order; a content that is a list of pairs is
    written as elements inside the element, any other content as its escaped text."""
    parts = []
    for name, content in elements:
        inner = element_text(content) if isinstance(content, list) else escape(content)
        parts.append("<%s>%s</%s>" % (name, inner, name))
    return "".join(parts)


def build_xml(envelope_type, elements):
    """The XML part: header, type, version 1, envVersion 2, then the (name, content) pairs."""
    return ("<header><type>" + escape(envelope_type) + "</type><version>1</version><envVersion>2</envVersion>" +
            element_text(elements) + "</header>").encode("utf-8")


class Envelope:
    """A received envelope: its type, its elements in order (nested ones included, as
    (name, text) pairs), its body and the marks its frame carried."""

    def __init__(self, xml, body, enciphered, compressed):
        self.xml = xml
        self.body = body
        self.enciphered = enciphered
        self.compressed = compressed
        try:
            root = ElementTree.fromstring(xml.decode("utf-8"))
        except (UnicodeDecodeError, ElementTree.ParseError) as e:
            raise ProtocolError("XML part does not parse: %s" % e) from e
        if root.tag != "header":
            raise ProtocolError("XML part is no header")
        self.elements = [(e.tag, e.text or "") for e in root.iter() if e is not root]
        self.type = self.get("type")

    def get(self, name, default=None):
        for key, text in self.elements:
            if key == name:
                return text
        return default

    def all(self, name):
        return [text for key, text in self.elements if key == name]


# --- Frames ----------------------------------------------------------------------------------

def length_words(total):
    """The length words of a frame whose short-form total is `total`, and the final total."""
    if total <= MAX_SHORT_FRAME:
        return struct.pack(">I", total), total
    words = [LONG_FORM_MARKER]
    total += 4  # the end word
    covered = MAX_SHORT_FRAME
    while covered < total:
        total += 4  # this part's word
        part = min(total - covered, MAX_SHORT_FRAME)
        words.append(part)
        covered += part
    words.append(0)
    return struct.pack(">%dI" % len(words), *words), total


def write_frame(xml, body=b"", encipher_key=None, compress=False):
    """One frame of the XML part and the body. With encipher_key the XML part is enciphered
    under it; with compress XML part and body go as one gzip stream (short form only)."""
    if encipher_key is not None:
        xml = encipher(xml, encipher_key)
    marks = CIPHER_MARK if encipher_key is not None else b""
    if compress:
        payload = COMPRESSION_MARK + gzip.compress(xml + body)
        total = 8 + len(marks) + len(payload)
        if total > MAX_SHORT_FRAME:
            raise ProtocolError("a compressed frame takes the short form")
        return struct.pack(">II", total, len(xml)) + marks + payload
    words, _ = length_words(8 + len(marks) + len(xml) + len(body))
    return words + struct.pack(">I", len(xml)) + marks + xml + body


class FrameReader:
    """Collects bytes into frames; bytes after a frame stay for the next one."""

    def __init__(self, cipher_key):
        self.cipher_key = cipher_key
        self.buffer = bytearray()

    def feed(self, data):
        self.buffer += data

    def _header(self):
        """(total, offset of the XML length word), or None while the header is incomplete."""
        if len(self.buffer) < 4:
            return None
        first = struct.unpack_from(">I", self.buffer, 0)[0]
        if first != LONG_FORM_MARKER:
            if first == 0 or first > MAX_SHORT_FRAME:
                raise ProtocolError("bad length word %#x" % first)
            return first, 4
        total, at, parts = MAX_SHORT_FRAME, 4, 0
        while True:
            if len(self.buffer) < at + 4:
                return None
            part = struct.unpack_from(">I", self.buffer, at)[0]
            at += 4
            if part == 0:
                return total, at
            parts += 1
            if part > MAX_SHORT_FRAME or parts > MAX_LENGTH_PARTS:
                raise ProtocolError("bad long-form part word")
            total += part

    def next_envelope(self):
        """The next complete frame's envelope, or None when more bytes are needed."""
        header = self._header()
        if header is None:
            return None
        total, at = header
        if total < at + 5:
            raise ProtocolError("frame shorter than its header")
        if len(self.buffer) < total:
            return None
        frame = bytes(self.buffer[:total])
        del self.buffer[:total]
        xml_length = struct.unpack_from(">i", frame, at)[0]
        at += 4
        enciphered = frame[at:at + 1] == CIPHER_MARK
        at += enciphered
        # After an 'x' the enciphered XML part may itself begin with 'z': the mark counts
        # only before the gzip magic.
        compressed = frame[at:at + 1] == COMPRESSION_MARK and frame[at + 1:at + 3] == GZIP_MAGIC
        at += compressed
        rest = gzip.decompress(frame[at:]) if compressed else frame[at:]
        if xml_length <= 0 or xml_length > len(rest):
            raise ProtocolError("bad XML length %d" % xml_length)
        xml = rest[:xml_length]
        if enciphered:
            xml = decipher(xml, self.cipher_key)
        return Envelope(xml, rest[xml_length:], enciphered, compressed)


# --- Conversation ----------------------------------------------------------------------------

class StreamTransport:
    """A transport over a pair of binary streams (pipes, or a socket's makefile() pair)."""

    def __init__(self, reader, writer):
        self.reader = reader
        self.writer = writer

    def send(self, data):
        self.writer.write(data)
        self.writer.flush()

    def recv(self, count):
        return self.reader.read1(count) if hasattr(self.reader, "read1") else self.reader.read(count)

    def close_sending(self):
        self.writer.close()


class Client:
    """One app's side of a conversation: reads the hello, then sends requests and reads their
    answers. `features` are the letters it announces ("U" UTF-8, "Z" compression, "C" cipher,
    "P" all attribute types, "R" asks for the features)."""

    MODEL = "pel/3.2.0.7"
    # The app's build name ("bnm"), sent when not empty.
    BNM = ""

    def __init__(self, transport, constants, features="UZPRIC", run_id=None):
        self.transport = transport
        self.constants = constants
        self.features = features
        self.run_id = run_id or md5_hex(os.urandom(16))
        self.reader = FrameReader(constants.cipher_key)
        self.challenge = None

    def receive(self):
        while True:
            envelope = self.reader.next_envelope()
            if envelope is not None:
                return envelope
            data = self.transport.recv(65536)
            if not data:
                raise ProtocolError("the peer closed the conversation")
            self.reader.feed(data)

    def read_hello(self):
        hello = self.receive()
        if hello.type != "hello":
            raise ProtocolError("expected hello, got %s" % hello.type)
        self.challenge = hello.get("seq", "")
        return hello

    def header_elements(self, seq):
        elements = [("seq", seq), ("info", self.constants.info), ("model", self.MODEL),
                    ("os", "12.00"), ("plat", "Linux"), ("fet", self.features), ("id", self.run_id)]
        if self.BNM:
            elements.append(("bnm", self.BNM))
        return elements

    def request_frame(self, envelope_type, body=b"", user_name="", password="", server_password=None,
                      encipher=False, compress=False, seq=None, info=None, elements=()):
        """A request's frame; seq and info replace the computed values when given; `elements`
        are the request's own (name, text) pairs, written after the header."""
        digest = request_digest(self.constants, self.run_id, self.MODEL, self.challenge, body)
        header = self.header_elements(seq if seq is not None else digest)
        if info is not None:
            header[1] = ("info", info)
        if server_password is not None:
            header.insert(2, ("ts", password_digest(self.constants, self.MODEL, self.challenge, server_password)))
        if user_name or password:
            header.append(("timestamp", credentials_text(self.constants, self.run_id, user_name, password)))
        xml = build_xml(envelope_type, header + list(elements))
        return write_frame(xml, body, self.constants.cipher_key if encipher else None, compress)

    def request_head(self, envelope_type, body_length, body_start, elements=()):
        """A plain request's frame up to its body, which the caller sends after it: body_length
        bytes that begin with body_start (at least their first 30)."""
        digest = body_digest(self.constants, self.run_id, self.MODEL, self.challenge, body_length, body_start)
        xml = build_xml(envelope_type, self.header_elements(digest) + list(elements))
        words, _ = length_words(8 + len(xml) + body_length)
        return words + struct.pack(">I", len(xml)) + xml

    def request(self, envelope_type, **options):
        self.transport.send(self.request_frame(envelope_type, **options))
        return self.receive()

    # --- The server's requests -------------------------------------------------------------

    def print_request(self, printer, body, file_name="photo.jpg", document_format="JPEG", copies=1,
                      print_options=(), **options):
        """"print": one document for one printer, with the chosen print options as (name,
        value) pairs."""
        elements = print_elements(printer, file_name, document_format, copies, print_options)
        return self.request("print", body=body, elements=elements, **options)

    def print_auth(self, batch, user_name, password, **options):
        """"pAuth": credentials for the documents of a batch awaiting authorisation."""
        return self.request("pAuth", user_name=user_name, password=password, elements=[("batch", batch)], **options)

    def create_invite(self, printer, length, file_name="photo.jpg", document_format="JPEG", **options):
        """"iairq": announces a print job; the answer's body is the head of its "iai" frame."""
        elements = print_elements(printer, file_name, document_format, 1) + [("len", str(length))]
        return self.request("iairq", elements=elements, **options)

    def send_clip(self, sender, items, **options):
        """"sendClip": the clip items, (type, name, bytes) triples, in the clip data stream."""
        return self.request("sendClip", body=clip_stream(items), elements=[("name", sender)], **options)

    def send_clip_file(self, sender, item_type, item_name, path, part_size=CLIP_PART_SIZE):
        """"sendClip" of one item read from a file of any size, in parts of part_size bytes,
        streamed from the file without holding it in memory."""
        length = os.path.getsize(path)
        entries = [(item_type, clip_part_name(item_name, n) if length > part_size else item_name,
                    min(part_size, length - n * part_size))
                   for n in range(max(1, -(-length // part_size)))]
        head = clip_directory(entries)
        with open(path, "rb") as f:
            first = f.read(30)
        body_start = (head + first)[:30]
        digest = md5_hex(self.run_id + self.constants.auth_key(self.MODEL.partition("/")[0]) + self.challenge +
                         str(len(head) + length) + md5_hex(body_start))
        xml = build_xml("sendClip", self.header_elements(digest) + [("name", sender)])
        words, _ = length_words(8 + len(xml) + len(head) + length)
        self.transport.send(words + struct.pack(">I", len(xml)) + xml + head)
        with open(path, "rb") as f:
            while True:
                chunk = f.read(1 << 20)
                if not chunk:
                    break
                self.transport.writer.write(chunk)
        self.transport.writer.flush()
        return self.receive()

    def redeem_invite(self, head, document, timeout=10.0):
        """Sends the "iai" frame (head and document) and reads the bare answer text."""
        self.transport.send(head + document)
        return self.transport.recv_all(timeout)

    # --- The shared folder -------------------------------------------------------------------

    def file_list(self, path="", **options):
        """"fileList": the files and direct subfolders of a folder of the shared folder."""
        return self.request("fileList", elements=[("path", path)], **options)

    def folder_list(self, **options):
        """"folderList": every folder of the shared folder's tree."""
        return self.request("folderList", elements=[("recursive", "true")], **options)

    def fetch_file(self, name, **options):
        """"file": one file; its bytes are the answer's body."""
        return self.request("file", elements=[("filename", name)], **options)

    def send_file(self, name, body=b"", timestamp=0, is_file=True, **options):
        """"fileSend": stores the body under the name, or with is_file false makes the folder."""
        elements = [("filename", name), ("filetimestamp", str(int(timestamp))),
                    ("isFile", "true" if is_file else "false")]
        return self.request("fileSend", body=body, elements=elements, **options)

    def rename_file(self, path, new_name, is_file=True, **options):
        """"renameFile": gives the entry at path the new name in its folder."""
        elements = [("isFile", "true" if is_file else "false"), ("filename", new_name), ("path", path)]
        return self.request("renameFile", elements=elements, **options)

    def delete_file(self, name, is_file=True, **options):
        """"deleteFile": removes a file, or with is_file false a folder and all below it."""
        elements = [("isFile", "true" if is_file else "false"), ("filename", name)]
        return self.request("deleteFile", elements=elements, **options)

    def file_icon(self, suffix, **options):
        """"fIcon": the PNG icon of a file-name extension, as the answer's body."""
        return self.request("fIcon", elements=[("sfx", suffix)], **options)

    def receive_streamed(self, on_body):
        """Reads one plain frame (neither enciphered nor compressed) without holding its body:
        the body goes to on_body(chunk) as it arrives. Answers the envelope (with an empty
        body) and the body's length."""
        header = None
        while header is None or len(self.reader.buffer) < header[1] + 4:
            header = self.reader._header()
            if header is None or len(self.reader.buffer) < header[1] + 4:
                self._fill()
        total, at = header
        xml_length = struct.unpack_from(">i", self.reader.buffer, at)[0]
        at += 4
        while len(self.reader.buffer) < at + xml_length:
            self._fill()
        xml = bytes(self.reader.buffer[at:at + xml_length])
        del self.reader.buffer[:at + xml_length]
        remaining = total - at - xml_length
        body_length = remaining
        while remaining > 0:
            if self.reader.buffer:
                chunk = bytes(self.reader.buffer[:remaining])
                del self.reader.buffer[:len(chunk)]
            else:
                # Once the buffer is empty the body is read straight from the transport, never
                # past its end: the bytes after the frame are not read here.
                chunk = self.transport.recv(min(remaining, 1 << 20))
                if not chunk:
                    raise ProtocolError("the peer closed the conversation")
            remaining -= len(chunk)
            on_body(chunk)
        return Envelope(xml, b"", False, False), body_length

    def _fill(self):
        data = self.transport.recv(1 << 20)
        if not data:
            raise ProtocolError("the peer closed the conversation")
        self.reader.feed(data)


def print_elements(printer, file_name, document_format, copies, print_options=(), did=0, pnx=0):
    """A print request's elements; each chosen print option (name, value) is one "formatAttr"
    element holding its "formatAttrName" and "formatAttrOption". `did` and `pnx` place the
    document in a multi-part group."""
    elements = [("printer", printer), ("copies", str(copies)), ("format", document_format)]
    if did:
        elements.append(("did", str(did)))
    if pnx:
        elements.append(("pnx", str(pnx)))
    elements.append(("filename", file_name))
    for name, value in print_options:
        elements.append(("formatAttr", [("formatAttrName", name), ("formatAttrOption", value)]))
    return elements


def clip_text(text):
    """A text of the clip data stream: int32 byte count, the encoding code 256 (UTF-8), the bytes."""
    data = text.encode("utf-8", "surrogatepass") if isinstance(text, str) else text
    return struct.pack(">iI", len(data), 256) + data


def clip_part_name(name, n):
    """The name of part n of an item: the base, "~[n]" and the extension (after the last ".",
    unless that is the first character or stands before the last backslash)."""
    dot = name.rfind(".")
    if dot > 0 and name.rfind("\\") < dot:
        return "%s~[%d].%s" % (name[:dot], n, name[dot + 1:])
    return "%s~[%d]" % (name, n)


def clip_directory(entries):
    """The version 3 stream's header and directory of (type, name, size) entries."""
    out = struct.pack(">hhi", 3, 4, len(entries))
    for item_type, name, size in entries:
        out += clip_text(item_type) + clip_text(name) + struct.pack(">i", size)
    return out


def clip_stream(items):
    """The clip data stream (version 3) of (type, name, bytes) items."""
    return clip_directory([(t, n, len(d)) for t, n, d in items]) + b"".join(d for _, _, d in items)


def printer_list(envelope):
    """The printers of a "printerList" answer, in order, as (name, attribute word) pairs."""
    words = {}
    name = None
    for key, text in envelope.elements:
        if key == "name":
            name = text
        elif key == "attr" and name is not None:
            words[name] = int(text)
    return [(printer, words.get(printer, 0)) for printer in envelope.all("printer")]


def connect(port, source=None, timeout=60, host="127.0.0.1"):
    """A TCP socket connected to host:port (an IPv4 or IPv6 address), from the local address
    `source` when one is given."""
    import socket as socket_module
    family = socket_module.AF_INET6 if ":" in host else socket_module.AF_INET
    sock = socket_module.socket(family, socket_module.SOCK_STREAM)
    sock.settimeout(timeout)
    if source:
        # The port is chosen at connect, as for any outgoing connection: a bind to port 0 on
        # another address could take a port reserved on 127.0.0.1 for a server.
        sock.setsockopt(socket_module.IPPROTO_IP, getattr(socket_module, "IP_BIND_ADDRESS_NO_PORT", 24), 1)
        sock.bind((source, 0))
    sock.connect((host, port))
    return sock


class SocketTransport(StreamTransport):
    """A transport over a connected TCP socket."""

    def __init__(self, sock):
        self.socket = sock
        super().__init__(sock.makefile("rb"), sock.makefile("wb"))

    def recv_all(self, timeout):
        """Whatever arrives until the peer pauses for `timeout` seconds or closes."""
        import socket as socket_module
        self.socket.settimeout(timeout)
        data = b""
        try:
            while True:
                chunk = self.socket.recv(65536)
                if not chunk:
                    break
                data += chunk
                self.socket.settimeout(0.3)
        except socket_module.timeout:
            pass
        finally:
            self.socket.settimeout(None)
        return data

    def close(self):
        self.reader.close()
        self.writer.close()
        self.socket.close()


# --- Server role ------------------------------------------------------------------------------

class ScriptedServer:
    """The server side of one conversation, for testing a client: it sends the frames it is told
    (a hello of any model, replies, broken frames) and reads the client's requests."""

    def __init__(self, sock, constants):
        self.socket = sock
        self.reader = FrameReader(constants.cipher_key)

    def hello(self, model="pel/3.2.0.7", features="UZP", needs_password=False, seq="0" * 32,
              envelope_type="hello", server_name=""):
        elements = [("seq", seq), ("model", model), ("fet", features)]
        if server_name:
            elements.append(("serverName", server_name))
        elements += [("needsPwd", "1" if needs_password else "0"), ("canSavePwd", "1")]
        self.send(write_frame(build_xml(envelope_type, elements)))

    def reply(self, envelope_type, elements=()):
        self.send(write_frame(build_xml(envelope_type, list(elements))))

    def send(self, data):
        self.socket.sendall(data)

    def request(self, timeout=10.0):
        """The client's next request, or None when it closed first."""
        self.socket.settimeout(timeout)
        try:
            while True:
                envelope = self.reader.next_envelope()
                if envelope is not None:
                    return envelope
                chunk = self.socket.recv(65536)
                if not chunk:
                    return None
                self.reader.feed(chunk)
        finally:
            self.socket.settimeout(None)

    def wait_for_close(self, timeout=10.0):
        """Reads until the client closes; whether it did within the time."""
        self.socket.settimeout(timeout)
        try:
            while self.socket.recv(65536):
                pass
            return True
        except OSError:
            return False
        finally:
            self.socket.settimeout(None)
