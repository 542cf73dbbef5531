"""The reference client against the server's frame reader and writer (envelope_stdio_peer):
frames the client writes are parsed by the server, frames the server writes are parsed by the
client, for every combination of cipher and compression, and the request checks refuse a wrong
digest, info line and password proof."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402
import peer_process  # noqa: E402
from peer_process import ClientTestCase, PeerProcess, main  # noqa: E402

# (name, feature letters the client announces, encipher its requests, compress its requests)
VARIANTS = [
    ("plain", "UPRI", False, False),
    ("x", "UPRIC", True, False),
    ("z", "UZPRI", False, True),
    ("x+z", "UZPRIC", True, True),
]


class StdioPeer(PeerProcess):
    """The peer program talking the protocol over its standard input and output."""

    def __init__(self, *arguments):
        super().__init__(*arguments)
        self.transport = ec.StreamTransport(self.process.stdout, self.process.stdin)


class EnvelopeClientTest(ClientTestCase):
    def start(self, *arguments, features="UZPRIC"):
        peer = self.keep_until_the_end(StdioPeer(*arguments))
        client = ec.Client(peer.transport, self.constants, features=features)
        return client

    def test_hello_frame_reads(self):
        client = self.start()
        hello = client.read_hello()
        self.assertFalse(hello.enciphered or hello.compressed)
        self.assertRegex(client.challenge, "^[0-9a-f]{32}$")
        self.assertEqual(hello.get("info"), self.constants.info)
        self.assertEqual(hello.get("model"), "pel/3.2.0.7")
        self.assertEqual(hello.get("needsPwd"), "false")
        self.assertIn(hello.get("fet"), ("UZPRIC", "UZPRI"))
        names = [name for name, _ in hello.elements]
        self.assertEqual(names[:5], ["type", "version", "envVersion", "seq", "info"])

    def test_requests_round_trip_in_every_form(self):
        body = bytes(range(256)) * 40
        for name, features, encipher, compress in VARIANTS:
            for chunk in ("65536", "1"):
                with self.subTest(variant=name, chunk=chunk):
                    client = self.start("--chunk", chunk, features=features)
                    client.read_hello()
                    answer = client.request("echo", body=body, user_name="ann\u00e9", password="pw",
                                            encipher=encipher, compress=compress)
                    self.assertEqual(answer.type, "echo", answer.elements)
                    self.assertEqual(answer.body, body)
                    self.assertEqual(answer.get("userName"), "ann\u00e9")
                    # The server encodes its answer for this peer's letters.
                    self.assertEqual(answer.enciphered, "C" in features)
                    self.assertEqual(answer.compressed, "Z" in features)

    def test_a_head_sent_before_its_body_passes_the_checks(self):
        # A large body is sent after its head, in pieces, without the client holding it: the
        # head's length words and digest must be those of the whole frame.
        body = bytes(range(256)) * 40
        client = self.start(features="U")
        client.read_hello()
        head = client.request_head("echo", len(body), body[:30], [("note", "streamed")])
        client.transport.send(head)
        for at in range(0, len(body), 3000):
            client.transport.send(body[at:at + 3000])
        # Nothing more comes: a head that announced more than the body ends the conversation
        # unanswered instead of leaving the peer waiting.
        client.transport.close_sending()
        answer = client.receive()
        self.assertEqual(answer.type, "echo", answer.elements)
        self.assertEqual(answer.body, body)

    def test_features_answer(self):
        client = self.start(features="UZPRIC")
        client.read_hello()
        answer = client.request("features", encipher=True, compress=True)
        self.assertEqual(answer.type, "features")
        self.assertEqual(answer.get("serverName"), "Pelrano test peer")
        self.assertEqual(answer.get("formatName"), "JPEG")
        self.assertEqual(answer.all("formatAttrOption"), ["1", "2"])
        self.assertEqual(answer.get("formatAttrTS"), "true")

    def test_frames_in_one_write_are_answered_in_order(self):
        client = self.start(features="UZC")
        client.read_hello()
        frames = b"".join(client.request_frame("echo", body=b"frame %d" % i, encipher=i % 2 == 0, compress=i > 1)
                          for i in range(4))
        client.transport.send(frames)
        self.assertEqual([client.receive().body for _ in range(4)], [b"frame %d" % i for i in range(4)])

    def test_request_checks(self):
        cases = [
            # (what, peer arguments, request options, error code)
            ("wrong digest", [], {"seq": "0" * 32}, "119"),
            ("wrong info line", [], {"info": "another notice"}, "119"),
            ("wrong password proof", ["--password", "secret"], {"server_password": "guess"}, "132"),
            ("no password proof", ["--password", "secret"], {}, "132"),
        ]
        for what, arguments, options, code in cases:
            with self.subTest(what):
                client = self.start(*arguments, features="UZC")
                client.read_hello()
                answer = client.request("echo", body=b"data", encipher=True, compress=True, **options)
                self.assertEqual(answer.type, "error")
                self.assertEqual(answer.get("statusMessage"), code)
                # The conversation goes on.
                good = {"server_password": "secret"} if arguments else {}
                self.assertEqual(client.request("echo", body=b"again", **good).body, b"again")

    def test_broken_frames_get_error_answers(self):
        client = self.start(features="U")
        client.read_hello()
        xml = ec.build_xml("echo", client.header_elements("x"))
        cases = [
            ("unknown type", ec.write_frame(ec.build_xml("nonesuch", client.header_elements(""))), "107"),
            ("envelope version 3", ec.write_frame(xml.replace(b"<envVersion>2", b"<envVersion>3")), "116"),
            ("cipher under another key", ec.write_frame(xml, encipher_key="another key"), None),
            ("length word zero", b"\0\0\0\0", "114"),
        ]
        for what, frame, code in cases:
            with self.subTest(what):
                client.transport.send(frame)
                answer = client.receive()
                self.assertEqual(answer.type, "error")
                if code:
                    self.assertEqual(answer.get("statusMessage"), code)

    def test_long_form_length_words_match_the_server(self):
        for total in (2**31 - 1, 2**31, 3 * 10**9, 6 * 10**9, 5 * 2**31):
            with self.subTest(total=total):
                server = subprocess.run([peer_process.PEER, "--length-words", str(total)], capture_output=True, check=True,
                                        text=True).stdout.strip()
                words, final = ec.length_words(total)
                self.assertEqual(words.hex(), server)
                if total > ec.MAX_SHORT_FRAME:
                    # The final total counts every header word and equals marker + parts.
                    parts = [int(server[i:i + 8], 16) for i in range(8, len(server) - 8, 8)]
                    self.assertEqual(final, ec.MAX_SHORT_FRAME + sum(parts))
                    # The short-form total already counted one length word.
                    self.assertEqual(final, total + len(words) - 4)

    def test_reader_takes_long_form_and_split_frames(self):
        reader = ec.FrameReader(self.constants.cipher_key)
        xml = ec.build_xml("success", [("seq", "")])
        # Long form: a part word above 0x7FFFFFFF is refused; a header still missing its end
        # word waits for more bytes.
        reader.feed(b"\x80\x00\x00\x01\x80\x00\x00\x00\0\0\0\0")
        with self.assertRaises(ec.ProtocolError):
            reader.next_envelope()
        reader = ec.FrameReader(self.constants.cipher_key)
        reader.feed(b"\x80\x00\x00\x01\x00\x00\x10\x00")
        self.assertIsNone(reader.next_envelope())
        frame = ec.write_frame(xml, b"body")
        reader = ec.FrameReader(self.constants.cipher_key)
        for variant in (frame, ec.write_frame(xml, b"body", self.constants.cipher_key, True)):
            for byte in variant[:-1]:
                reader.feed(bytes([byte]))
                self.assertIsNone(reader.next_envelope())
            reader.feed(variant[-1:])
            envelope = reader.next_envelope()
            self.assertEqual((envelope.type, envelope.body), ("success", b"body"))



if __name__ == "__main__":
    main()
