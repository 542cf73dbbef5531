"""Headless Chromium driven over its debugging pipe (--remote-debugging-pipe: the browser reads
commands on its descriptor 3 and answers on 4, each message JSON ended by a 0 byte), as the
program's renderer drives it: a new page, navigated, printed once its load event came. One
browser prints any number of pages, so a corpus costs one start instead of one per page.

    with BrowserPipe(argv_before, flags) as browser:
        pdf = browser.print_page("file:///tmp/page.html", deadline=time.monotonic() + 60)

The browser is started with `argv` (a wrapper's arguments ending with the browser and its
switches); none of the one-shot switches (--print-to-pdf, --no-pdf-header-footer, --dump-dom)
may be among them: any of them starts the browser's own command runner beside the pipe, which
ends the printed page's renderer in about half the runs.
"""
import base64
import fcntl
import json
import os
import select
import subprocess
import time


class BrowserError(RuntimeError):
    """Why a page did not print: "crashed", "page closed", "time-out", "browser gone" or the
    browser's own error text."""


class BrowserPipe:
    def __init__(self, argv, **popen_args):
        commands, answers = os.pipe(), os.pipe()
        # The browser's ends become its descriptors 3 and 4; every other descriptor of this
        # process is close-on-exec.
        its_read = fcntl.fcntl(commands[0], fcntl.F_DUPFD_CLOEXEC, 10)
        its_write = fcntl.fcntl(answers[1], fcntl.F_DUPFD_CLOEXEC, 10)
        for fd in (commands[0], answers[1]):
            os.close(fd)

        def pass_pipes():
            os.dup2(its_read, 3)
            os.dup2(its_write, 4)

        popen_args.setdefault("stdout", subprocess.DEVNULL)
        popen_args.setdefault("stderr", subprocess.DEVNULL)
        # A group of its own, so that closing ends its helper processes too (they write into the
        # profile until they end).
        popen_args.setdefault("start_new_session", True)
        self.process = subprocess.Popen(argv, preexec_fn=pass_pipes, close_fds=False, **popen_args)
        os.close(its_read)
        os.close(its_write)
        self._to_browser, self._from_browser = commands[1], answers[0]
        self._id = 0
        self._buffer = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _end_group(self, patience=30):
        """Kills what is left of the browser's process group and waits until none of it runs."""
        group = self.process.pid
        deadline = time.monotonic() + patience
        while time.monotonic() < deadline:
            try:
                os.killpg(group, 9)
            except ProcessLookupError:
                return
            except PermissionError:
                return
            time.sleep(0.05)

    def close(self):
        """Ends the browser (as the program does once its exchange is over) and its pipes."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self._end_group()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self._to_browser = self._from_browser = -1

    def _next_message(self, deadline):
        while b"\0" not in self._buffer:
            if not select.select([self._from_browser], [], [], max(0.0, deadline - time.monotonic()))[0]:
                raise BrowserError("time-out")
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("browser gone")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params, deadline, session=None, until_load=False):
        """Sends one command and answers its result; until_load also waits for the page's load
        event. A crash or a detach of the page ends the wait with BrowserError."""
        self._id += 1
        command = {"id": self._id, "method": method, "params": params}
        if session:
            command["sessionId"] = session
        os.write(self._to_browser, json.dumps(command).encode() + b"\0")
        answer, loaded = None, False
        while answer is None or (until_load and not loaded):
            message = self._next_message(deadline)
            if message.get("sessionId", session) != session:
                continue  # an event of a page closed before
            if message.get("method") == "Inspector.targetCrashed":
                raise BrowserError("crashed")
            if message.get("method") == "Inspector.detached":
                raise BrowserError("page closed")
            loaded = loaded or message.get("method") == "Page.loadEventFired"
            if message.get("id") == self._id:
                if "error" in message:
                    raise BrowserError(message["error"].get("message", "error"))
                answer = message["result"]
        return answer

    def print_page(self, url, deadline, paper=(8.27, 11.69)):
        """The PDF of `url` printed on `paper` (inches; a page's own @page size wins), in a page
        of its own that is closed after."""
        target = self.call("Target.createTarget", {"url": "about:blank"}, deadline)["targetId"]
        try:
            session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True},
                                deadline)["sessionId"]
            self.call("Page.enable", {}, deadline, session)
            self.call("Inspector.enable", {}, deadline, session)
            self.call("Page.navigate", {"url": url}, deadline, session, until_load=True)
            data = self.call("Page.printToPDF", {"paperWidth": paper[0], "paperHeight": paper[1],
                                                 "printBackground": True, "preferCSSPageSize": True},
                             deadline, session)["data"]
        finally:
            if self.process.poll() is None:
                try:
                    self.call("Target.closeTarget", {"targetId": target}, deadline)
                except BrowserError:
                    pass
        return base64.b64decode(data)
