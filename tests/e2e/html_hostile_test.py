#!/usr/bin/env python3
"""Each hostile page of tests/mail/data/html-hostile, after the clean-up before printing
(html_rewrite_peer --prepare-for-printing), is rendered by the program's HTML renderer
(html_render_peer: the browser in its sandbox, page scripts on) inside an empty network namespace
whose loopback has two servers of this script: one serves the pages, the probe answers what the
pages try to reach (127.0.0.1:8765). A cleaned page must print its "ORIGINAL TEXT" unchanged by
any script, and the probe must hear nothing. Every page as it came, or as the parser writes it
back without the clean-up, must show at least one of the two (a changed text or a request), so
the probe is known to work for it; the written form is rendered only when the page as it came
showed neither.

    html_hostile_test.py --rewrite html_rewrite_peer --render html_render_peer --pages DIR
"""
import argparse
import functools
import http.server
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

PROBE_PORT = 8765
PAGE_PORT = 8766


class ProbeHandler(http.server.BaseHTTPRequestHandler):
    heard = []

    def answer(self):
        if not self.path.startswith("/marker-"):
            ProbeHandler.heard.append(f"{self.command} {self.path}")
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    do_GET = do_POST = do_HEAD = answer

    def log_message(self, *args):
        pass


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(server):
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    return server


def drain_probe(marker):
    """Returns what the probe heard: a request of our own after the browser ended comes last,
    since the probe answers one connection at a time in the order they came."""
    with socket.create_connection(("127.0.0.1", PROBE_PORT), timeout=30) as connection:
        connection.sendall(f"GET /marker-{marker} HTTP/1.0\r\n\r\n".encode())
        while connection.recv(4096):
            pass
    heard = list(ProbeHandler.heard)
    ProbeHandler.heard.clear()
    return heard


def render(render_peer, address, work):
    """The printed text, or None when the browser printed nothing (an uncleaned page that moves
    itself elsewhere before it is printed)."""
    job = pathlib.Path(tempfile.mkdtemp(dir=work))
    result = subprocess.run([render_peer, str(job), address], capture_output=True, timeout=180, check=False)
    if result.returncode != 0:
        print(f"{address} was not rendered: {result.stderr.decode(errors='replace')[-500:]}")
        return None
    pdf = result.stdout.decode().strip()
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, check=True).stdout.decode()
    shutil.rmtree(job, ignore_errors=True)
    return text


def run(args):
    pages = sorted(pathlib.Path(args.pages).glob("*.html"))
    if not pages:
        print(f"no pages in {args.pages}")
        return 1
    failures = []
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        os.chmod(work, 0o755)
        served = work / "served"
        served.mkdir()
        serve(http.server.HTTPServer(("127.0.0.1", PROBE_PORT), ProbeHandler))
        serve(http.server.ThreadingHTTPServer(("127.0.0.1", PAGE_PORT),
                                              functools.partial(QuietFiles, directory=str(served))))
        # One run of the peer per form writes every page: under the sanitizers its start and end
        # cost more than the pages.
        for kind, options in (("written", []), ("clean", ["--prepare-for-printing"])):
            folder = work / kind
            folder.mkdir()
            subprocess.run([args.rewrite, *options, "--into", str(folder), *map(str, pages)], check=True,
                           timeout=300)
            for page in pages:
                (folder / page.name).rename(served / f"{kind}-{page.name}")
        for number, page in enumerate(pages):
            shutil.copy(page, served / ("raw-" + page.name))
            probed = False
            for kind in ("raw", "written", "clean"):
                if kind == "written" and probed:
                    # The page as it came has shown the probe works for it already: the written
                    # form could change no verdict, and a render starts a whole browser.
                    print(f"{kind:7} {page.name}: not rendered, the page as it came showed the probe")
                    continue
                text = render(args.render, f"http://127.0.0.1:{PAGE_PORT}/{kind}-{page.name}", work)
                heard = drain_probe(f"{number}-{kind}")
                changed = text is None or "CHANGED" in text or "ORIGINAL TEXT" not in text
                print(f"{kind:7} {page.name}: text {'changed' if changed else 'kept'}, "
                      f"probe heard {heard if heard else 'nothing'}")
                if kind == "clean" and (changed or heard):
                    failures.append(f"{page.name} (cleaned)")
                probed = probed or (kind != "clean" and (changed or bool(heard)))
            if not probed:
                failures.append(f"{page.name} (the probe saw nothing of the page uncleaned)")
    if failures:
        print("FAILED: " + "; ".join(failures))
        return 1
    print(f"all {len(pages)} hostile pages are inert after the clean-up")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rewrite", required=True)
    parser.add_argument("--render", required=True)
    parser.add_argument("--pages", required=True)
    args = parser.parse_args()
    if os.environ.get("PELRANO_HOSTILE_NAMESPACE") != "1":
        # Everything below runs in an empty network namespace with only the loopback up.
        environment = dict(os.environ, PELRANO_HOSTILE_NAMESPACE="1")
        command = ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", sys.executable,
                   os.path.abspath(__file__), *sys.argv[1:]]
        return subprocess.run(command, env=environment, check=False).returncode
    return run(args)


if __name__ == "__main__":
    sys.exit(main())
