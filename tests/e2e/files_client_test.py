"""The reference client's conversations about the shared folder with the running program
(`pelrano -s`), which its caller started with file sharing on (or off, --mode off; or with
deleting switched off, --mode nodelete) and the shared folder --shared. The folder beside it
(--parent holds both) is the canary: whatever the apps send, nothing in it may change."""

import argparse
import base64
import hashlib
import os
import socket
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import envelope_client as ec  # noqa: E402

ARGS = None
ABSOLUTE_TIME_EPOCH = 978307200
# Generous: the sanitizers' build answers slowly, but an answer that never comes fails.
TIMEOUT = 120
REPLY_TYPES = {"error", "success", "fileList", "file", "folderListResp", "fIconResp"}
SHARING_OFF = "File sharing is switched off"


def snapshot(parent, shared):
    """Every entry below parent but the shared folder's tree: kind, mode, size, times and the
    SHA-256 of each file's bytes."""
    entries = {}
    for folder, folders, files in os.walk(parent, followlinks=False):
        if os.path.abspath(folder) == os.path.abspath(shared):
            folders[:] = []
            continue
        folders[:] = [f for f in folders if os.path.abspath(os.path.join(folder, f)) != os.path.abspath(shared)]
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            entries[os.path.relpath(path, parent)] = (info.st_mode, info.st_size, info.st_mtime_ns, digest)
    return entries


def htme_document(page, files):
    """The bytes of an HTME document (object version 3, stream format 4): the page as a UTF-8
    text, then the embedded files, each a class code 'n', its name as a text and its data."""
    def text(value):
        data = value.encode("utf-8")
        return struct.pack(">iI", len(data), 256) + data
    out = struct.pack(">hh", 3, 4) + text(page) + struct.pack(">i", len(files))
    for name, data in files:
        out += struct.pack(">H", ord("n")) + text(name) + struct.pack(">i", len(data)) + data
    return out


class FilesTest(unittest.TestCase):
    def setUp(self):
        self.constants = ec.Constants(ARGS.constants)
        self.shared = ARGS.shared
        self.sockets = []

    def tearDown(self):
        for sock in self.sockets:
            sock.close()

    def connect(self, features="UZPRIC"):
        sock = socket.create_connection(("127.0.0.1", ARGS.port), timeout=TIMEOUT)
        self.sockets.append(sock)
        client = ec.Client(ec.SocketTransport(sock), self.constants, features)
        client.read_hello()
        return client

    def at(self, *names):
        return os.path.join(self.shared, *names)

    def write(self, name, data):
        os.makedirs(os.path.dirname(self.at(name)), exist_ok=True)
        with open(self.at(name), "wb") as f:
            f.write(data)

    def assertRefused(self, reply, text):
        self.assertEqual(reply.type, "error", reply.xml)
        self.assertIn(text, reply.get("userMessage", ""), reply.xml)


class SharingOn(FilesTest):
    def test_round(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing with deleting allowed")
        self.write("a.txt", b"alpha")
        self.write("Photos/p.jpg", b"\xff\xd8photo")
        os.utime(self.at("a.txt"), (1700000000, 1700000000))
        client = self.connect()

        listing = client.file_list("")
        self.assertEqual(listing.type, "fileList", listing.xml)
        names = listing.all("filename")
        self.assertIn("a.txt", names)
        self.assertEqual(listing.all("filelen")[names.index("a.txt")], "5")
        self.assertIn("Photos", listing.all("path"))
        folders = client.folder_list()
        self.assertEqual(folders.type, "folderListResp", folders.xml)
        self.assertIn("Photos", folders.all("path"))

        fetched = client.fetch_file("a.txt")
        self.assertEqual(fetched.type, "file", fetched.xml)
        self.assertEqual(fetched.body, b"alpha")
        self.assertEqual(fetched.get("filename"), "a.txt")
        self.assertEqual(int(fetched.get("filetimestamp")), 1700000000 - ABSOLUTE_TIME_EPOCH)

        for _ in range(2):
            sent = client.send_file("up\\s.txt", b"sent bytes", timestamp=1600000000 - ABSOLUTE_TIME_EPOCH)
            self.assertEqual(sent.type, "success", sent.xml)
        for name in ("s.txt", "s-2.txt"):
            with open(self.at("up", name), "rb") as f:
                self.assertEqual(f.read(), b"sent bytes")
        self.assertEqual(int(os.stat(self.at("up", "s.txt")).st_mtime), 1600000000)

        self.assertEqual(client.send_file("made/deep", b"ignored", is_file=False).type, "success")
        self.assertTrue(os.path.isdir(self.at("made", "deep")))
        self.assertEqual(client.rename_file("a.txt", "b.txt").type, "success")
        self.assertEqual(client.rename_file("made", "made2", is_file=False).type, "success")
        self.assertRefused(client.rename_file("b.txt", "up"), "Action not permitted: Rename Error: ")
        self.assertRefused(client.rename_file("gone.txt", "c.txt"), "File not found")
        self.assertEqual(client.delete_file("b.txt").type, "success")
        self.assertEqual(client.delete_file("made2", is_file=False).type, "success")
        self.assertFalse(os.path.exists(self.at("b.txt")) or os.path.exists(self.at("made2")))

        icon = client.file_icon("PDF")
        self.assertEqual(icon.type, "fIconResp", icon.xml)
        self.assertTrue(icon.body.startswith(b"\x89PNG"), icon.body[:8])

    def test_hostile_paths(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing with deleting allowed")
        self.write("a.txt", b"alpha")
        before = snapshot(ARGS.parent, self.shared)
        self.assertTrue(any(name.startswith("canary") for name in before), before)

        def encoded(text):
            return "base64$" + base64.b64encode(text.encode("utf-8")).decode("ascii")

        hostile = ["../canary/p.png", "..\\canary\\p.png", "a/../../canary/p.png", "a\\..\\..\\canary\\p.png",
                   "Photos/../../canary", encoded("../canary/p.png"), encoded("a\x00/../../canary/p.png"),
                   "%2e%2e%2fcanary%2fp.png", ".", "..", "", "/", "//", "/etc/passwd", "\\\\host\\share\\x",
                   "C:\\canary\\p.png", "x" * 300, "y/" * 2100, "a\x01b", "../../canary/p.png"]
        client = self.connect()
        replies = 0

        def ask(call, *arguments, **options):
            nonlocal client, replies
            try:
                reply = call(client)(*arguments, **options)
            except (ec.ProtocolError, OSError):
                client = self.connect()
                reply = call(client)(*arguments, **options)
            self.assertIn(reply.type, REPLY_TYPES, reply.xml)
            replies += 1
            return reply

        for text in hostile:
            ask(lambda c: c.file_list, text)
            ask(lambda c: c.fetch_file, text)
            ask(lambda c: c.request, "folderList", elements=[("recursive", text)])
            ask(lambda c: c.rename_file, text, "x.txt")
            ask(lambda c: c.rename_file, "a.txt", text)
            ask(lambda c: c.delete_file, text)
            ask(lambda c: c.delete_file, text, is_file=False)
            ask(lambda c: c.file_icon, text)
            ask(lambda c: c.send_file, text, b"hostile")
            ask(lambda c: c.send_file, text, b"", is_file=False)
        # An uploaded ".lnk" stays a plain file when browsed; an HTME document naming a path
        # outside is stored as it came.
        self.assertEqual(ask(lambda c: c.send_file, "evil.lnk", b"../canary").type, "success")
        self.assertFalse(os.path.islink(self.at("evil.lnk")))
        self.assertEqual(ask(lambda c: c.file_list, "evil.lnk").all("filename"), [])
        self.assertRefused(ask(lambda c: c.fetch_file, "evil.lnk/p.png"), "File not found")
        ask(lambda c: c.send_file, "page.htme", b"<img src='../../canary/p.png'>")
        ask(lambda c: c.send_file, "../../canary/p.png.htme", b"x")
        # A real HTME document whose embedded names reach outside: only its plain name is written.
        trip = htme_document("<img src='../../canary/p.png'><img src='ok.png'>",
                             [("../../canary/p.png", b"evil"), ("..", b"evil"), ("a/b.png", b"evil"),
                              ("/etc/x.png", b"evil"), ("ok.png", b"fine")])
        self.assertEqual(ask(lambda c: c.send_file, "trip.htme", trip).type, "success")
        self.assertEqual(os.listdir(self.at("trip.html.images")), ["ok.png"])
        with open(self.at("trip.html"), "rb") as page:
            self.assertIn(b"src='trip.html.images/ok.png'", page.read())
        self.assertGreaterEqual(replies, 100)
        self.assertEqual(snapshot(ARGS.parent, self.shared), before)
        self.assertEqual(self.connect().file_list("").type, "fileList")

    def test_a_fifo_and_a_device_stall_nothing(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing")
        os.mkfifo(self.at("pipe"))
        os.symlink("/dev/zero", self.at("zero"))
        first = self.connect()
        second = self.connect()
        for name in ("pipe", "zero"):
            self.assertRefused(first.fetch_file(name), "File not found")
        listing = second.file_list("")
        self.assertNotIn("pipe", listing.all("filename"))
        self.assertNotIn("zero", listing.all("filename"))
        # The first conversation asks again while the second one keeps being answered.
        first.transport.send(first.request_frame("file", elements=[("filename", "pipe")]))
        self.assertEqual(second.folder_list().type, "folderListResp")
        self.assertRefused(first.receive(), "File not found")

    def test_a_sparse_file_of_five_gigabytes(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing")
        size = 5_000_000_000
        with open(self.at("huge.bin"), "wb") as f:
            f.truncate(size)
        client = self.connect(features="UPRI")
        listing = client.file_list("")
        names = listing.all("filename")
        self.assertEqual(listing.all("filelen")[names.index("huge.bin")], str(size))
        client.transport.send(client.request_frame("file", elements=[("filename", "huge.bin")]))
        nonzero = [0]
        zeros = bytes(1 << 21)

        def check(chunk):
            # A chunk of zeros is a beginning of `zeros` (one memcmp); any other chunk is counted.
            if len(chunk) > len(zeros) or not zeros.startswith(chunk):
                nonzero[0] += len(chunk) - chunk.count(0)

        envelope, length = client.receive_streamed(check)
        self.assertEqual(envelope.type, "file", envelope.xml)
        self.assertEqual(envelope.get("filename"), "huge.bin")
        self.assertEqual(length, size)
        self.assertEqual(nonzero[0], 0)
        os.unlink(self.at("huge.bin"))


class Links(FilesTest):
    """Links that a local user placed in the shared folder, toward a tree beside it: a rename or
    a delete acts on a link itself when it is the last name and refuses a path through one."""

    def linked_tree(self):
        linked = os.path.join(ARGS.parent, "linked")
        os.makedirs(os.path.join(linked, "dir"), exist_ok=True)
        for name, data in (("secret.txt", b"secret"), ("dir/inner.txt", b"inner")):
            with open(os.path.join(linked, name), "wb") as f:
                f.write(data)
        return linked

    def place_links(self):
        for name in ("dirlink", "sub/midlink", "sub/filelink", "renamed"):
            if os.path.lexists(self.at(name)):
                os.unlink(self.at(name))
        os.makedirs(self.at("sub"), exist_ok=True)
        os.symlink("../linked", self.at("dirlink"))
        os.symlink("../../linked", self.at("sub", "midlink"))
        os.symlink("../../linked/secret.txt", self.at("sub", "filelink"))

    def test_rename_and_delete_never_follow_a_link(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing with deleting allowed")
        self.linked_tree()
        before = snapshot(ARGS.parent, self.shared)
        client = self.connect()
        rename = lambda path, is_file: client.rename_file(path, "renamed", is_file=is_file)  # noqa: E731
        delete = lambda path, is_file: client.delete_file(path, is_file=is_file)  # noqa: E731
        # (what, path, a file, acted on the link itself)
        cases = [(rename, "dirlink/secret.txt", True, False), (delete, "dirlink/secret.txt", True, False),
                 (rename, "dirlink/dir", False, False), (delete, "dirlink/dir", False, False),
                 (delete, "dirlink\\dir\\inner.txt", True, False),
                 (rename, "sub/midlink/secret.txt", True, False), (delete, "sub/midlink/secret.txt", True, False),
                 (rename, "sub/midlink/dir", False, False), (delete, "sub/midlink/dir", False, False),
                 (rename, "dirlink", False, True), (delete, "dirlink", False, True),
                 (rename, "sub/filelink", True, True), (delete, "sub/filelink", True, True)]
        for call, path, is_file, done in cases:
            self.place_links()
            reply = call(path, is_file)
            if done:
                self.assertEqual(reply.type, "success", (path, reply.xml))
                self.assertFalse(os.path.lexists(self.at(*path.split("/"))), path)
            else:
                self.assertEqual(reply.type, "error", (path, reply.xml))
            self.assertEqual(snapshot(ARGS.parent, self.shared), before, path)
        # Listing and fetching still follow the links the user placed.
        self.place_links()
        self.assertEqual(client.fetch_file("dirlink/secret.txt").body, b"secret")
        self.assertIn("secret.txt", client.file_list("dirlink").all("filename"))
        for name in ("dirlink", "sub/midlink", "sub/filelink"):
            os.unlink(self.at(name))

    def test_links_of_another_user_are_not_followed(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing")
        if os.geteuid() != 0:
            self.skipTest("placing a link as another user needs root")
        self.linked_tree()
        for name, target in (("otherdir", "../linked"), ("otherfile", "../linked/secret.txt")):
            if os.path.lexists(self.at(name)):
                os.unlink(self.at(name))
            os.symlink(target, self.at(name))
            os.lchown(self.at(name), 65534, 65534)
        before = snapshot(ARGS.parent, self.shared)
        client = self.connect()
        refused = "Action not permitted"
        self.assertRefused(client.fetch_file("otherdir/secret.txt"), refused)
        self.assertRefused(client.fetch_file("otherfile"), refused)
        self.assertRefused(client.file_list("otherdir"), refused)
        self.assertRefused(client.send_file("otherdir/planted.txt", b"planted"), refused)
        self.assertRefused(client.send_file("otherdir/dir/planted.txt", b"planted"), refused)
        self.assertRefused(client.send_file("otherdir/made", is_file=False), refused)
        listing = client.file_list("")
        self.assertNotIn("otherdir", listing.all("path"))
        self.assertNotIn("otherfile", listing.all("filename"))
        self.assertNotIn("otherdir", client.folder_list().all("path"))
        self.assertEqual(snapshot(ARGS.parent, self.shared), before)
        for name in ("otherdir", "otherfile"):
            os.unlink(self.at(name))

    def test_names_no_app_can_send_back(self):
        if ARGS.mode != "round":
            self.skipTest("needs file sharing")
        self.write("plain.txt", b"plain")
        client = self.connect()

        def encoded(data):
            return "base64$" + base64.b64encode(data).decode("ascii")

        # A NUL in a decoded name is refused like any control character, and cuts nothing short.
        for path in (encoded(b"nul\x00.txt"), encoded(b"plain.txt\x00")):
            self.assertEqual(client.send_file(path, b"x").type, "error")
            self.assertEqual(client.delete_file(path).type, "error")
            self.assertEqual(client.rename_file("plain.txt", path).type, "error")
        self.assertFalse(os.path.exists(self.at("nul")))
        self.assertTrue(os.path.exists(self.at("plain.txt")))
        # Names on disk that are not UTF-8 or hold a backslash are not listed; every listed
        # one can be fetched.
        for name in (b"latin\xe9.txt", b"back\\slash.txt"):
            with open(os.path.join(os.fsencode(self.shared), name), "wb") as f:
                f.write(b"x")
        listed = client.file_list("").all("filename")
        self.assertIn("plain.txt", listed)
        for name in listed:
            self.assertEqual(client.fetch_file(name).type, "file", name)
        self.assertFalse(any("slash" in name or "latin" in name for name in listed), listed)
        # An extension holding a separator names no file type: the icon is empty.
        for suffix in ("a/b", "a\\b", "/"):
            icon = client.file_icon(suffix)
            self.assertEqual(icon.type, "fIconResp", icon.xml)
            self.assertEqual(icon.body, b"", suffix)


class DeletingOff(FilesTest):
    def test_delete_is_refused(self):
        if ARGS.mode != "nodelete":
            self.skipTest("needs deleting switched off")
        self.write("keep.txt", b"keep")
        client = self.connect()
        self.assertRefused(client.delete_file("keep.txt"), "Action not permitted: Delete")
        self.assertTrue(os.path.exists(self.at("keep.txt")))
        self.assertEqual(client.file_list("").type, "fileList")


class SharingOff(FilesTest):
    def test_every_request_is_refused(self):
        if ARGS.mode != "off":
            self.skipTest("needs file sharing switched off")
        self.write("keep.txt", b"keep")
        before = sorted(os.listdir(self.shared))
        client = self.connect()
        for reply in (client.file_list(""), client.fetch_file("keep.txt"), client.folder_list(),
                      client.rename_file("keep.txt", "x.txt"), client.delete_file("keep.txt"),
                      client.file_icon("pdf"), client.send_file("new.txt", b"x")):
            self.assertRefused(reply, SHARING_OFF)
        self.assertEqual(sorted(os.listdir(self.shared)), before)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--shared", required=True)
    parser.add_argument("--parent", required=True)
    parser.add_argument("--mode", choices=("round", "nodelete", "off"), default="round")
    ARGS, rest = parser.parse_known_args()
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
