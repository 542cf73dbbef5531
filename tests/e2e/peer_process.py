"""What the reference client's test scripts share: the peer program run in a private home
folder (also its temporary folder, so nothing touches the real $HOME), a test case holding the
protocol constants, and the command line that names the peer and the constants file."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

import envelope_client as ec

# Set by main() from the command line.
PEER = None
CONSTANTS = None


class PeerProcess:
    """The peer program with its standard input and output piped, in a private home folder."""

    def __init__(self, *arguments, text=False):
        self.home = tempfile.TemporaryDirectory()
        env = dict(os.environ, HOME=self.home.name, TMPDIR=self.home.name,
                   XDG_CONFIG_HOME=os.path.join(self.home.name, ".config"))
        self.process = subprocess.Popen([PEER, *self.command_arguments(arguments)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        env=env, text=text)

    def command_arguments(self, arguments):
        """The arguments the program gets; a subclass may add some naming files in self.home."""
        return arguments

    def close(self):
        """Closes the peer's input, waits for its end and answers its exit code."""
        self.process.stdin.close()
        code = self.process.wait(timeout=60)
        self.process.stdout.close()
        self.home.cleanup()
        return code


class ClientTestCase(unittest.TestCase):
    def setUp(self):
        self.constants = ec.Constants(CONSTANTS)

    def keep_until_the_end(self, peer):
        """The peer is closed when the test ends, which fails unless it exits with 0."""
        self.addCleanup(lambda: self.assertEqual(peer.close(), 0))
        return peer


def main():
    global PEER, CONSTANTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer")
    parser.add_argument("--constants", required=True)
    arguments, rest = parser.parse_known_args()
    PEER, CONSTANTS = arguments.peer, arguments.constants
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
