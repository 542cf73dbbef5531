#!/usr/bin/env python3
"""Peak resident memory of the browser's process tree rendering an SVG of nested <use> (9 levels
of 10, 3 KB) to PDF under the sandbox and the private-memory ceiling the program gives it
(html-render-bytes, 1 GiB by default), and an ordinary page beside it: how long each runs, how it
ends, and the tree's peak (the sum of its processes' resident memory, sampled every 50 ms).

    bench/svg_bomb_bench.py [ceiling bytes] [seconds]

The sandbox's and the browser's arguments are those of printing/convert/sandbox.cpp and
printing/html/html_renderer.cpp, and the browser is driven over its debugging pipe as
printing/html/browser_pipe_print.cpp does (tests/e2e/browser_pipe.py): a new page, navigated, printed on A4 once loaded; the
run ends when the print is answered or the page's renderer crashed.

What it showed (Chromium 156, 1 GiB, a loaded 8-core machine): the plain page prints in about
10 s with a tree peak of about 1.1 GiB (resident memory summed over the browser's processes,
shared pages counted in each); the bomb's renderer grows to its 1 GiB ceiling and dies there
after about 25 s (tree peak about 1.8 GiB), and the run ends at once on the browser's crash
event (with the one-shot --print-to-pdf the headless browser lived on after its renderer died,
the tree at about 470 MiB, until the time limit killed it).
"""
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from browser_pipe import BrowserError, BrowserPipe  # noqa: E402

BROWSER = "/usr/lib/chromium/chromium"


def bomb_html(levels=9, fan=10):
    defs = ['<rect id="l0" width="1" height="1"/>']
    for level in range(1, levels + 1):
        uses = "".join('<use href="#l%d" x="%d"/>' % (level - 1, i) for i in range(fan))
        defs.append('<g id="l%d">%s</g>' % (level, uses))
    return ('<!DOCTYPE html><html><body><svg width="800" height="800"><defs>%s</defs>'
            '<use href="#l%d"/></svg></body></html>' % ("".join(defs), levels))


def plain_html():
    return "<!DOCTYPE html><html><body>" + "<p>An ordinary paragraph of text.</p>" * 200 + "</body></html>"


def sandbox_argv(job, ceiling):
    argv = ["/usr/bin/prlimit", "--data=%d" % ceiling, "--", "/usr/bin/bwrap", "--unshare-all",
            "--die-with-parent", "--new-session", "--cap-drop", "ALL"]
    if os.geteuid() == 0:
        argv += ["--unshare-user", "--uid", "65534", "--gid", "65534"]
    argv += ["--clearenv", "--setenv", "HOME", "/job/home", "--setenv", "TMPDIR", "/job/tmp", "--setenv", "PATH",
             "/usr/bin:/bin", "--setenv", "LANG", "C.UTF-8", "--ro-bind", "/usr", "/usr"]
    for top in ("bin", "sbin", "lib", "lib64"):
        path = "/" + top
        if os.path.islink(path):
            argv += ["--symlink", os.readlink(path), path]
        elif os.path.exists(path):
            argv += ["--ro-bind", path, path]
    for etc in ("/etc/fonts", "/etc/ld.so.cache", "/etc/localtime", "/var/cache/fontconfig"):
        argv += ["--ro-bind-try", etc, etc]
    argv += ["--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp", "--bind", job, "/job", "--chdir", "/job"]
    argv += [BROWSER, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--no-default-browser-check",
             "--user-data-dir=/job/profile", "--remote-debugging-pipe"]
    return argv


def tree_rss(root):
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            pass
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open("/proc/%d/statm" % pid) as f:
                total += int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        except OSError:
            pass
    return total


def run(name, html, ceiling, seconds):
    with tempfile.TemporaryDirectory() as job:
        for sub in ("out", "profile", "home", "tmp"):
            os.mkdir(os.path.join(job, sub), 0o700)
        with open(os.path.join(job, "page.html"), "w") as f:
            f.write(html)
        start, peak, outcome = time.monotonic(), 0, []

        def print_page(browser):
            try:
                pdf = browser.print_page("file:///job/page.html", start + seconds)
                outcome.append("printed" if pdf else "empty PDF")
            except (BrowserError, OSError) as error:
                outcome.append(str(error))

        with BrowserPipe(sandbox_argv(job, ceiling)) as browser:
            client = threading.Thread(target=print_page, args=(browser,))
            client.start()
            while client.is_alive() and browser.process.poll() is None:
                peak = max(peak, tree_rss(browser.process.pid))
                time.sleep(0.05)
            # As the service does: the sandbox's process ends once the exchange is over.
            browser.process.kill()
            client.join()
        print("%-6s %6.1f s  %-8s  tree peak %6.0f MiB" % (name, time.monotonic() - start,
                                                         outcome[0] if outcome else "?", peak / 2**20))


def main():
    ceiling = int(sys.argv[1]) if len(sys.argv) > 1 else 1 << 30
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60
    print("ceiling %d MiB per process, %g s" % (ceiling >> 20, seconds))
    run("plain", plain_html(), ceiling, seconds)
    run("bomb", bomb_html(), ceiling, seconds)


if __name__ == "__main__":
    main()
