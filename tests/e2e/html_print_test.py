#!/usr/bin/env python3
"""Each mail page of the corpus and the form the HTML parser writes back are printed to PDF by
headless Chromium (page scripts off, inside an empty network namespace so nothing leaves the
machine) and must give the same text in pdftotext. The alternative texts of images are left out
of the comparison: Chromium shows one only when its image has failed by the time it prints, which
varies from run to run for the pages' unreachable images. One browser, driven over its debugging
pipe, prints every page.

    html_print_test.py --peer html_rewrite_peer --pages tests/mail/data/html
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

from browser_pipe import BrowserError, BrowserPipe

FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
         "--no-first-run", "--disable-component-update", "--disable-sync", "--remote-debugging-pipe"]
# A page that prints in no more than this is fine however busy the machine is; past it the page
# fails with its reason and the next one is printed.
PAGE_SECONDS = 300


def browser_argv(work):
    profile = pathlib.Path(tempfile.mkdtemp(dir=work))
    (profile / "Default").mkdir()
    # javascript: 2 blocks page scripts.
    (profile / "Default" / "Preferences").write_text(
        json.dumps({"profile": {"default_content_setting_values": {"javascript": 2}}}))
    return ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", "chromium", *FLAGS,
            f"--user-data-dir={profile}"]


def print_to_pdf(browser, html, pdf):
    try:
        data = browser.print_page(f"file://{html}", time.monotonic() + PAGE_SECONDS)
    except BrowserError as error:
        raise RuntimeError(f"Chromium printed no PDF for {html}: {error}") from error
    if not data:
        raise RuntimeError(f"Chromium printed an empty PDF for {html}")
    pdf.write_bytes(data)


def pdf_text(pdf, alt_texts):
    text = subprocess.run(["pdftotext", str(pdf), "-"], capture_output=True, check=True).stdout
    for alt in alt_texts:
        text = text.replace(alt, b"")
    return b" ".join(text.split())


def alt_texts_of(page):
    html = page.read_bytes()
    found = re.findall(rb'alt\s*=\s*"([^"]+)"|alt\s*=\s*\'([^\']+)\'', html, re.IGNORECASE)
    return sorted({a or b for a, b in found}, key=len, reverse=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--peer", required=True)
    parser.add_argument("--pages", required=True)
    args = parser.parse_args()
    pages = sorted(pathlib.Path(args.pages).glob("*.html"))
    if len(pages) < 40:
        print(f"expected 40 pages, found {len(pages)}")
        return 1
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        with BrowserPipe(browser_argv(work)) as browser:
            failures = compare_pages(args.peer, pages, work, browser)
    if failures:
        print(f"{len(failures)} of {len(pages)} pages print differently: {' '.join(failures)}")
        return 1
    print(f"all {len(pages)} pages print the same text")
    return 0


def compare_pages(peer, pages, work, browser):
    """The names of the pages whose written form prints a different text."""
    failures = []
    # One run of the peer writes every page's form: under the sanitizers its start and end cost
    # more than the pages.
    folder = work / "written"
    folder.mkdir()
    subprocess.run([peer, "--into", str(folder), *map(str, pages)], check=True, timeout=600)
    for page in pages:
        written = folder / page.name
        original_pdf = work / (page.stem + ".pdf")
        written_pdf = work / (page.stem + "-written.pdf")
        print_to_pdf(browser, page.resolve(), original_pdf)
        print_to_pdf(browser, written, written_pdf)
        alts = alt_texts_of(page)
        if pdf_text(original_pdf, alts) != pdf_text(written_pdf, alts):
            failures.append(page.name)
            print(f"FAIL {page.name}: the printed text differs")
        else:
            print(f"ok   {page.name}")
    return failures


if __name__ == "__main__":
    sys.exit(main())
