"""The reference client's conversations with the print server's listener and request manager
(request_server_peer, over a test print queue) on loopback: the hello, the printer list, print
requests with and without printer authorisation, invitations, features and the busy answer."""

import hashlib
import os
import socket
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402
from peer_process import ClientTestCase, PeerProcess, main  # noqa: E402
JPEG = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 8 + b"\xff\xd9"


class ServerProcess(PeerProcess):
    """The peer program, listening on a free loopback port."""

    def __init__(self, *arguments):
        super().__init__(*arguments, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("port "):
            raise RuntimeError("the server did not start: %r" % line)
        self.port = int(line.split()[1])

    def command_arguments(self, arguments):
        self.printed_path = os.path.join(self.home.name, "printed.txt")
        return ["--printed", self.printed_path, *arguments]

    def printed(self):
        """The printed documents, one (printer, file name, user, size, MD5 hex) per line."""
        if not os.path.exists(self.printed_path):
            return []
        with open(self.printed_path, encoding="utf-8") as f:
            return [tuple(line.rstrip("\n").split("\t")) for line in f]


class RequestServerTest(ClientTestCase):
    def serve(self, *arguments):
        return self.keep_until_the_end(ServerProcess(*arguments))

    def connect(self, server, features="UZPRICA"):
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        transport = ec.SocketTransport(sock)
        self.addCleanup(transport.close)
        client = ec.Client(transport, self.constants, features=features)
        return client

    def hang_up(self, client, server, printed_before):
        """Closes the client's connection and waits until the server has seen the close."""
        client.transport.close()
        # A new conversation's printer list is answered only after the earlier close was
        # handled (one loop), so the printed file is complete then.
        probe = self.connect(server)
        probe.read_hello()
        probe.request("printerList")
        return server.printed()[len(printed_before):]

    def test_hello_seqs_differ_per_connection(self):
        server = self.serve()
        first, second = self.connect(server), self.connect(server)
        first.read_hello()
        second.read_hello()
        self.assertRegex(first.challenge, "^[0-9a-f]{32}$")
        self.assertRegex(second.challenge, "^[0-9a-f]{32}$")
        self.assertNotEqual(first.challenge, second.challenge)

    def test_printer_list_omits_hidden_printers_and_follows_the_letters(self):
        server = self.serve("--printers", "Office,Secure,Hidden", "--needs-auth", "Secure", "--hidden", "Hidden")
        for features, attribute_types in (("UZPRIC", {"attrOption", "attrNumber"}), ("UZRIC", {"attrOption"})):
            with self.subTest(features=features):
                client = self.connect(server, features=features)
                client.read_hello()
                answer = client.request("printerList")
                self.assertEqual(answer.type, "printerList")
                self.assertEqual(ec.printer_list(answer), [("Office", 0), ("Secure", 6)])
                self.assertEqual(answer.get("serverName"), "Pelrano test server")
                self.assertEqual(set(answer.all("formatAttrType")), attribute_types)

    def test_features_are_answered_without_the_peer_check(self):
        server = self.serve()
        client = self.connect(server)
        client.read_hello()
        answer = client.request("features", seq="0" * 32)
        self.assertEqual(answer.type, "features")
        self.assertEqual(answer.get("seq"), client.challenge)
        self.assertEqual(answer.get("serverName"), "Pelrano test server")
        self.assertEqual(answer.get("formatName"), "JPEG")

    def test_a_print_is_answered_at_once_and_printed_after_the_close(self):
        server = self.serve()
        client = self.connect(server)
        client.read_hello()
        answer = client.print_request("Office", JPEG)
        self.assertEqual(answer.type, "success", answer.elements)
        self.assertEqual(server.printed(), [])
        printed = self.hang_up(client, server, [])
        self.assertEqual(printed, [("Office", "photo.jpg", "", str(len(JPEG)), hashlib.md5(JPEG).hexdigest())])

    def test_printer_authorisation_with_right_and_wrong_credentials(self):
        server = self.serve("--printers", "Office,Secure", "--needs-auth", "Secure", "--user", "anna:pw-anna")
        first = self.connect(server)
        first.read_hello()
        needed = first.print_request("Secure", JPEG)
        self.assertEqual(needed.type, "npAuth", needed.elements)
        batch = needed.get("batch")
        self.assertEqual(self.hang_up(first, server, []), [], "a refused batch does not print")

        # Without the letter "A" the app is told to upgrade.
        old = self.connect(server, features="UZPRIC")
        old.read_hello()
        refused = old.print_request("Secure", JPEG)
        self.assertEqual(refused.type, "error")
        self.assertIn("printer authentication", refused.get("userMessage", "") + refused.get("statusMessage", ""))

        second = self.connect(server)
        second.read_hello()
        wrong = second.print_auth(batch, "anna", "guess")
        self.assertEqual((wrong.type, wrong.get("batch")), ("npAuth", batch))
        self.assertEqual(self.hang_up(second, server, []), [], "wrong credentials release nothing")

        third = self.connect(server)
        third.read_hello()
        self.assertEqual(third.print_auth(batch, "anna", "pw-anna").type, "success")
        printed = self.hang_up(third, server, [])
        self.assertEqual([(p[0], p[2], p[3]) for p in printed], [("Secure", "anna", str(len(JPEG)))])

    def test_a_print_auth_naming_another_connections_batch_does_not_release_it(self):
        server = self.serve("--printers", "Office,Secure", "--needs-auth", "Secure", "--user", "anna:pw-anna")
        owner = self.connect(server)
        owner.read_hello()
        self.assertEqual(owner.print_request("Office", JPEG).type, "success")
        # The owner's batch number is the one the server gave the previous connection plus one:
        # learn it from a refused print on a connection made just before.
        probe = self.connect(server)
        probe.read_hello()
        probe_batch = int(probe.print_request("Secure", JPEG).get("batch"))
        other = self.connect(server)
        other.read_hello()
        for batch in (probe_batch - 1, probe_batch - 2):
            answer = other.print_auth(str(batch), "anna", "pw-anna")
            self.assertEqual(answer.type, "error", "batch %d" % batch)
        self.assertEqual(self.hang_up(other, server, []), [], "the owner's document waits for its own close")
        self.assertEqual(len(self.hang_up(owner, server, [])), 1)

    def test_an_invitation_prints_once(self):
        server = self.serve()
        client = self.connect(server)
        client.read_hello()
        document = JPEG[:1000]
        answer = client.create_invite("Office", len(document))
        self.assertEqual(answer.type, "iairp", answer.elements)
        head = answer.body
        self.assertEqual(int.from_bytes(head[:4], "big"), len(head) + len(document))
        self.assertEqual(client.redeem_invite(head, document), b"OK")
        again = self.connect(server)
        again.read_hello()
        self.assertEqual(again.redeem_invite(head, document), b"File not found")
        printed = self.hang_up(client, server, [])
        self.assertEqual(printed, [("Office", "photo.jpg", "", str(len(document)), hashlib.md5(document).hexdigest())])

    def test_refusals(self):
        server = self.serve("--password", "secret")
        client = self.connect(server)
        client.read_hello()
        self.assertEqual(client.request("printerList", server_password="guess").get("statusMessage"), "132")
        self.assertEqual(client.request("printerList", server_password="secret").type, "printerList")
        unknown = self.connect(server)
        unknown.MODEL = "zzz/1.0"
        unknown.read_hello()
        answer = unknown.request("printerList", server_password="secret")
        self.assertEqual((answer.type, answer.get("statusMessage")), ("error", "105"))

    def test_connections_beyond_the_limit_are_told_the_server_is_busy(self):
        server = self.serve("--limit", "1")
        served = self.connect(server)
        served.read_hello()
        busy = self.connect(server)
        answer = busy.receive()
        self.assertEqual(answer.type, "error")
        self.assertIn("busy", answer.get("statusMessage").lower())



if __name__ == "__main__":
    main()
