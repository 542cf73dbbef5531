"""The reference client's conversations with the print server on loopback: the hello, the
printer list, print requests with and without printer authorisation, invitations, features, the
client-app version gate and a full server's greeting of a newcomer. They run against the listener
and request manager over a test print queue (request_server_peer, started per test with the
set-up it asks for), or, with --program-port, against the running program, which its caller
started with the set-up given by --program-setup and whose printers are queues of a private CUPS;
a test whose set-up the running program does not have is skipped."""

import argparse
import csv
import getpass
import hashlib
import os
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402
from peer_process import ClientTestCase, PeerProcess, main  # noqa: E402

# The document the print requests carry; --photo replaces it by a real photo, which the running
# program has to decode.
JPEG = b"\xff\xd8\xff\xe0" + bytes(range(256)) * 8 + b"\xff\xd9"
VERSION_RULES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "version_rules.txt")
# The printers the tests name; the running program may have others.
TEST_PRINTERS = ("Office", "Secure", "Hidden")
# Set by the command line for a running program.
PROGRAM = None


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

    def mark(self):
        return len(self.printed())

    def printed_since(self, mark, expected, probe):
        """What was printed since the mark. A new conversation's printer list is answered only
        after every earlier close was handled (one loop), so the printed file is complete then."""
        probe().request("printerList")
        return self.printed()[mark:]

    @staticmethod
    def expected(printer, file_name, user, body):
        return (printer, file_name, user, str(len(body)), hashlib.md5(body).hexdigest())


class RunningProgram:
    """The running program: its CUPS jobs and the PDFs that cups-pdf writes of them."""

    PRINT_SECONDS = 180
    sentinels = 0

    def __init__(self, port, setup, cups_uri, cups_out):
        self.port = port
        self.setup = setup
        self.cups_uri = cups_uri
        self.cups_out = cups_out
        self.sentinel_jobs = set()
        self.jobs_test = tempfile.NamedTemporaryFile("w", suffix=".test", delete=False)
        self.jobs_test.write(GET_JOBS_TEST)
        self.jobs_test.close()

    def close(self):
        os.unlink(self.jobs_test.name)
        return 0

    def jobs(self):
        """Every job of the private CUPS: id -> (printer, title, user, state)."""
        result = subprocess.run(["ipptool", "-c", self.cups_uri + "/", self.jobs_test.name],
                                capture_output=True, text=True, timeout=60)
        lines = result.stdout.splitlines()
        jobs = {}
        for row in csv.reader(lines[1:]):
            if len(row) >= 5 and row[0].isdigit():
                jobs[int(row[0])] = (row[4].rsplit("/", 1)[-1], row[1], row[2], row[3])
        return jobs

    def pdfs(self):
        """The PDFs in the cups-pdf output folder with their modification times."""
        found = {}
        for name in os.listdir(self.cups_out):
            path = os.path.join(self.cups_out, name)
            found[path] = os.stat(path).st_mtime_ns
        return found

    def mark(self):
        return (set(self.jobs()), self.pdfs())

    def jobs_since(self, mark):
        """The jobs made since the mark, by id, as (printer, title, user, the page count of its
        PDF: 0 until cups-pdf has written it whole)."""
        jobs_before, pdfs_before = mark
        written = {}
        for path, stamp in self.pdfs().items():
            number = re.search(r"job_(\d+)\.pdf$", path)
            if pdfs_before.get(path) != stamp and number:
                written[int(number.group(1))] = path
        found = {}
        for i, (printer, title, user, _) in self.jobs().items():
            if i in jobs_before:
                continue
            pages, pdf_title = pdf_info(written[i]) if i in written else (0, "")
            # A finished job may come back without its name; its PDF still carries it (cups-pdf
            # may write it in parentheses).
            if pdf_title.startswith("(") and pdf_title.endswith(")"):
                pdf_title = pdf_title[1:-1]
            found[i] = (printer, title or pdf_title, user, pages)
        return found

    def print_sentinels(self, probe):
        """Prints one document on each test printer, each on a conversation of its own (with the
        set-up's user where the printer asks for one), and waits until their jobs reached CUPS;
        printed_since leaves those jobs out. The queue hands a printer's documents over in their
        order, so a document released before them has reached CUPS first."""
        options = dict(zip(self.setup[::2], self.setup[1::2]))
        user, _, password = options.get("--user", "").partition(":")
        mark = self.mark()
        names = set()
        for printer in ("Office", "Secure"):
            RunningProgram.sentinels += 1
            name = "sentinel-%d.jpg" % RunningProgram.sentinels
            client = probe()
            answer = client.print_request(printer, JPEG, file_name=name)
            if answer.type == "npAuth":
                answer = client.print_auth(answer.get("batch"), user, password)
            if answer.type != "success":
                raise RuntimeError("the sentinel for %s was refused: %r" % (printer, answer.elements))
            client.transport.close()
            names.add(name)
        deadline = time.time() + self.PRINT_SECONDS
        while True:
            seen = {i for i, job in self.jobs_since(mark).items() if job[1] in names}
            if len(seen) == len(names):
                self.sentinel_jobs |= seen
                return
            if time.time() > deadline:
                raise RuntimeError("the sentinels %s did not print" % sorted(names))
            time.sleep(0.2)

    def printed_since(self, mark, expected, probe):
        """The jobs made since the mark once `expected` of them have ended and cups-pdf has
        written their PDFs (once sentinels printed after them when none is expected), each as
        (printer, title, user, the page count of its PDF)."""
        if not expected:
            self.print_sentinels(probe)
        deadline = time.time() + self.PRINT_SECONDS
        while True:
            new = {i: job for i, job in self.jobs_since(mark).items() if i not in self.sentinel_jobs}
            if len(new) >= expected and all(job[3] > 0 for job in new.values()):
                break
            if time.time() > deadline:
                break
            time.sleep(0.2)
        return [(printer, title, user, "%d PDF pages" % pages) for printer, title, user, pages in
                (new[i] for i in sorted(new))]

    @staticmethod
    def expected(printer, file_name, user, body):
        # A document without a user goes out as the program's own user; a photo is one page.
        return (printer, file_name, user or getpass.getuser(), "1 PDF pages")

    def accepts(self, arguments):
        """Whether the program runs with the set-up the arguments ask for: the same password and
        connection limit, and every printer, user, printer flag and versions text asked."""
        asked, have = options_of(arguments), options_of(self.setup)
        asked.setdefault("--printers", ["Office"])
        for exact in ("--password", "--limit"):
            if asked.get(exact) != have.get(exact):
                return False
        return all(set(values) <= set(have.get(name, [])) for name, values in asked.items())


def options_of(arguments):
    options = {}
    for name, value in zip(arguments[::2], arguments[1::2]):
        values = value.split(",") if name == "--printers" else [value]
        if name == "--versions":
            values = [os.path.realpath(value)]
        options.setdefault(name, []).extend(values)
    return options


def pdf_info(path):
    """The page count and title of a PDF."""
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    pages, title = 0, ""
    for line in info.splitlines():
        if line.startswith("Pages:"):
            pages = int(line.split()[1])
        elif line.startswith("Title:"):
            title = line.partition(":")[2].strip()
    return pages, title


GET_JOBS_TEST = """{
    NAME "jobs"
    OPERATION Get-Jobs
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR naturalLanguage attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR keyword which-jobs all
    ATTR keyword requested-attributes job-id,job-name,job-originating-user-name,job-state,job-printer-uri
    STATUS successful-ok
    DISPLAY job-id
    DISPLAY job-name
    DISPLAY job-originating-user-name
    DISPLAY job-state
    DISPLAY job-printer-uri
}
"""


class RequestServerTest(ClientTestCase):
    def serve(self, *arguments):
        if PROGRAM is None:
            return self.keep_until_the_end(ServerProcess(*arguments))
        if not PROGRAM.accepts(arguments):
            self.skipTest("the running program has another set-up than %s" % " ".join(arguments))
        return PROGRAM

    def connect(self, server, features="UZPRICA"):
        sock = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        transport = ec.SocketTransport(sock)
        self.addCleanup(transport.close)
        client = ec.Client(transport, self.constants, features=features)
        return client

    def connected(self, server, features="UZPRICA"):
        client = self.connect(server, features)
        client.read_hello()
        return client

    def hang_up(self, client, server, mark, expected):
        """Closes the client's connection and answers what was printed since the mark, once
        `expected` documents were (or once a later document printed when none is expected)."""
        client.transport.close()
        return server.printed_since(mark, expected, lambda: self.connected(server))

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
        for features, all_types in (("UZPRIC", True), ("UZRIC", False)):
            with self.subTest(features=features):
                client = self.connected(server, features=features)
                answer = client.request("printerList")
                self.assertEqual(answer.type, "printerList")
                listed = [p for p in ec.printer_list(answer) if p[0] in TEST_PRINTERS]
                self.assertEqual(listed, [("Office", 0), ("Secure", 6)])
                self.assertEqual(answer.get("serverName"), "Pelrano test server")
                # Only option attributes without the letter "P"; every kind with it.
                types = set(answer.all("formatAttrType"))
                self.assertIn("attrOption", types)
                self.assertEqual(len(types) > 1, all_types, types)

    def test_features_are_answered_without_the_peer_check(self):
        server = self.serve()
        client = self.connected(server)
        answer = client.request("features", seq="0" * 32)
        self.assertEqual(answer.type, "features")
        self.assertEqual(answer.get("seq"), client.challenge)
        self.assertEqual(answer.get("serverName"), "Pelrano test server")
        self.assertIn("JPEG", answer.all("formatName"))

    def test_a_print_is_answered_at_once_and_printed_after_the_close(self):
        server = self.serve()
        mark = server.mark()
        client = self.connected(server)
        answer = client.print_request("Office", JPEG)
        self.assertEqual(answer.type, "success", answer.elements)
        self.assertEqual(server.printed_since(mark, 0, lambda: self.connected(server)), [])
        printed = self.hang_up(client, server, mark, 1)
        self.assertEqual(printed, [server.expected("Office", "photo.jpg", "", JPEG)])

    def test_printer_authorisation_with_right_and_wrong_credentials(self):
        server = self.serve("--printers", "Office,Secure", "--needs-auth", "Secure", "--user", "anna:pw-anna")
        mark = server.mark()
        first = self.connected(server)
        needed = first.print_request("Secure", JPEG)
        self.assertEqual(needed.type, "npAuth", needed.elements)
        batch = needed.get("batch")
        self.assertEqual(self.hang_up(first, server, mark, 0), [], "a refused batch does not print")

        # Without the letter "A" the app is told to upgrade.
        old = self.connected(server, features="UZPRIC")
        refused = old.print_request("Secure", JPEG)
        self.assertEqual(refused.type, "error")
        self.assertIn("printer authentication", refused.get("userMessage", "") + refused.get("statusMessage", ""))

        second = self.connected(server)
        wrong = second.print_auth(batch, "anna", "guess")
        self.assertEqual((wrong.type, wrong.get("batch")), ("npAuth", batch))
        self.assertEqual(self.hang_up(second, server, mark, 0), [], "wrong credentials release nothing")

        third = self.connected(server)
        self.assertEqual(third.print_auth(batch, "anna", "pw-anna").type, "success")
        printed = self.hang_up(third, server, mark, 1)
        self.assertEqual(printed, [server.expected("Secure", "photo.jpg", "anna", JPEG)])

    def test_a_print_auth_naming_another_connections_batch_does_not_release_it(self):
        server = self.serve("--printers", "Office,Secure", "--needs-auth", "Secure", "--user", "anna:pw-anna")
        mark = server.mark()
        owner = self.connected(server)
        self.assertEqual(owner.print_request("Office", JPEG).type, "success")
        # Batch numbers count up: a refused print on a connection made just after waits in a
        # batch numbered after that connection's own, which follows the owner's.
        probe = self.connected(server)
        probe_batch = int(probe.print_request("Secure", JPEG).get("batch"))
        other = self.connected(server)
        for batch in (probe_batch - 1, probe_batch - 2):
            answer = other.print_auth(str(batch), "anna", "pw-anna")
            self.assertEqual(answer.type, "error", "batch %d" % batch)
        self.assertEqual(self.hang_up(other, server, mark, 0), [], "the owner's document waits for its own close")
        self.assertEqual(self.hang_up(owner, server, mark, 1), [server.expected("Office", "photo.jpg", "", JPEG)])

    def test_an_invitation_prints_once(self):
        server = self.serve()
        mark = server.mark()
        client = self.connected(server)
        answer = client.create_invite("Office", len(JPEG))
        self.assertEqual(answer.type, "iairp", answer.elements)
        head = answer.body
        self.assertEqual(int.from_bytes(head[:4], "big"), len(head) + len(JPEG))
        self.assertEqual(client.redeem_invite(head, JPEG), b"OK")
        again = self.connected(server)
        self.assertEqual(again.redeem_invite(head, JPEG), b"File not found")
        printed = self.hang_up(client, server, mark, 1)
        self.assertEqual(printed, [server.expected("Office", "photo.jpg", "", JPEG)])

    def test_the_version_gate_decides_by_app_version_and_build(self):
        """The rules of version_rules.txt against apps of several versions: a refused request
        gets 155; one that passes reaches its handler, which knows no printer "Nowhere"."""
        server = self.serve("--versions", VERSION_RULES)
        client = self.connected(server)
        cases = (
            # model, "bnm" text, request type, refused
            ("pip/2.5", "", "print", True),          # below 2.55, refusing
            ("pip/2.55", "", "print", False),
            ("pip/2.6", "", "print", False),
            ("pip/2.5", "", "printerList", False),   # the printer list is never gated
            ("pad/2.6", "", "print", True),          # equal to 2.60, refusing
            ("pad/2.61", "", "print", False),
            ("pan/2.0", "appstore", "print", True),  # "j": only builds beginning with "a"
            ("pan/2.0", "Appstore", "print", False),
            ("pan/2.0", "", "print", False),
            ("twl/1.0", "", "print", False),         # an unknown flag: never applies
            ("qfr/1.0", "", "print", False),         # from the 30th day after installation on
            ("thc/1.0", "", "print", False),         # negative days: never
            ("pip/2.5A", "", "print", False),        # an upper-case mark is only logged
        )
        for model, build, request_type, refused in cases:
            with self.subTest(model=model, bnm=build, request=request_type):
                client.MODEL, client.BNM = model, build
                if request_type == "print":
                    answer = client.print_request("Nowhere", JPEG)
                else:
                    answer = client.request(request_type)
                if refused:
                    self.assertEqual((answer.type, answer.get("statusMessage")), ("error", "155"), answer.elements)
                    self.assertIn("needs updating", answer.get("userMessage", ""))
                elif request_type == "print":
                    self.assertEqual(answer.get("statusMessage"), "No printer found", answer.elements)
                else:
                    self.assertEqual(answer.type, request_type, answer.elements)

    def test_refusals(self):
        server = self.serve("--password", "secret")
        client = self.connected(server)
        self.assertEqual(client.request("printerList", server_password="guess").get("statusMessage"), "132")
        self.assertEqual(client.request("printerList", server_password="secret").type, "printerList")
        unknown = self.connect(server)
        unknown.MODEL = "zzz/1.0"
        unknown.read_hello()
        answer = unknown.request("printerList", server_password="secret")
        self.assertEqual((answer.type, answer.get("statusMessage")), ("error", "105"))

    def test_a_full_server_greets_a_newcomer_in_place_of_an_idle_conversation(self):
        server = self.serve("--limit", "1")
        idle = self.connected(server)
        newcomer = self.connected(server)
        self.assertEqual(newcomer.request("printerList").type, "printerList")
        with self.assertRaises(ec.ProtocolError):
            idle.receive()


if __name__ == "__main__":
    program = argparse.ArgumentParser(add_help=False)
    program.add_argument("--program-port", type=int)
    program.add_argument("--program-setup", default="")
    program.add_argument("--cups-uri")
    program.add_argument("--cups-out")
    program.add_argument("--photo")
    arguments, sys.argv[1:] = program.parse_known_args()
    if arguments.photo:
        with open(arguments.photo, "rb") as f:
            JPEG = f.read()
    if arguments.program_port:
        PROGRAM = RunningProgram(arguments.program_port, shlex.split(arguments.program_setup),
                                 arguments.cups_uri, arguments.cups_out)
    try:
        main()
    finally:
        if PROGRAM is not None:
            PROGRAM.close()
