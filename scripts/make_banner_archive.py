#!/usr/bin/env python3
"""Makes the built-in banner archive (resources/data/RCDATA/6001) or another banner archive.

The built-in archive holds one folder, "updateInfo", with config.xml and five pictures drawn
here (one serves two sheets); its links are paths, which the program opens on the maker's web
host, or as the installed README when no web host is set. Every entry has the same fixed time,
so the same input gives the same archive. config.xml carries its digest in "event": the MD5 of the file as written with an
empty "event", followed by the digest text ("pelrano" unless the settings folder's BannerDigest
says otherwise).

    make_banner_archive.py [--output FILE] [--digest-text TEXT]

The functions are used by the tests to make archives of their own (write_config, png, archive).
"""

import argparse
import hashlib
import struct
import zipfile
import zlib
from pathlib import Path

FIXED_TIME = (2024, 1, 1, 12, 0, 0)
DEFAULT_DIGEST_TEXT = "pelrano"


def png(width, height, pixel):
    """A truecolour PNG of the given size; pixel(x, y) gives (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def banner_picture(background, accent, shape):
    """128 x 128: a soft vertical gradient of `background` with a phone or a printer in `accent`."""

    def inside(x, y):
        if shape == "phone":
            return 44 <= x < 84 and 24 <= y < 104 and not (48 <= x < 80 and 32 <= y < 92)
        if shape == "printer":
            body = 24 <= x < 104 and 52 <= y < 88
            paper = 40 <= x < 88 and (28 <= y < 52 or 88 <= y < 108)
            return body or paper
        if shape == "clip":
            return (36 <= x < 92 and 30 <= y < 98) and not (44 <= x < 84 and 38 <= y < 90) or (
                52 <= x < 76 and 22 <= y < 34)
        return (x - 64) ** 2 + (y - 64) ** 2 < 36 ** 2 and (x - 64) ** 2 + (y - 64) ** 2 >= 26 ** 2

    def pixel(x, y):
        if inside(x, y):
            return bytes(accent)
        shade = 40 * y // 127
        return bytes(max(0, c - shade) for c in background)

    return png(128, 128, pixel)


def config_digest(text, digest_text):
    return hashlib.md5((text + digest_text).encode("utf-8")).hexdigest()


def write_config(sheets, order="random", version="1.0", digest_text=DEFAULT_DIGEST_TEXT):
    """config.xml for sheets of (display, duration, [(url, [rules])]), with its digest."""
    lines = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<userInfo>"]
    if version is not None:
        lines.append(f"  <version>{version}</version>")
    if order is not None:
        lines.append(f"  <order>{order}</order>")
    lines.append("  <event></event>")
    for display, duration, actions in sheets:
        lines.append("  <sheet>")
        lines.append(f"    <display>{display}</display>")
        lines.append(f"    <duration>{duration}</duration>")
        for url, rules in actions:
            lines.append("    <action>")
            for rule in rules:
                lines.append(f"      <rule>{rule}</rule>")
            lines.append(f"      <url>{url.replace('&', '&amp;')}</url>")
            lines.append("    </action>")
        lines.append("  </sheet>")
    lines.append("</userInfo>")
    text = "\n".join(lines) + "\n"
    digest = config_digest(text, digest_text)
    return text.replace("<event></event>", f"<event>{digest}</event>").encode("utf-8")


def archive(path, files):
    """A zip of (name, bytes) in the given order, each deflated with the fixed time."""
    with zipfile.ZipFile(path, "w") as zf:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o644 << 16
            zf.writestr(info, data)


def built_in_files(digest_text):
    pictures = {
        "print.png": banner_picture((70, 130, 200), (255, 255, 255), "printer"),
        "printhd.png": banner_picture((60, 160, 120), (255, 250, 230), "phone"),
        "notes.png": banner_picture((210, 140, 60), (255, 255, 255), "phone"),
        "clip.png": banner_picture((140, 90, 190), (250, 250, 250), "clip"),
        "contact.png": banner_picture((90, 100, 110), (240, 210, 90), "ring"),
    }

    def app_page(app, page):
        return f"/apps/{page}.html?appId={app}&mevref=banner"

    sheets = [
        ("print.png", 15, [(app_page("pip", "print"), ["-app:pip", "+device:iPhone"])]),
        ("printhd.png", 15, [(app_page("pad", "printhd"), ["-app:pad", "+device:iPad"])]),
        ("notes.png", 15, [(app_page("pan", "notes"), ["-app:pan", "-device:iPad"])]),
        ("clip.png", 15, [(app_page("pcl", "clip"), ["-app:pcl"])]),
        ("print.png", 15, [(app_page("pip", "print-pc"), ["-app:pip"])]),
        ("contact.png", 15, [("/contact.html", [])]),
    ]
    files = [("updateInfo/config.xml", write_config(sheets, digest_text=digest_text))]
    files += [(f"updateInfo/{name}", data) for name, data in sorted(pictures.items())]
    return files


def main():
    root = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", default=str(root / "resources/data/RCDATA/6001"))
    parser.add_argument("--digest-text", default=DEFAULT_DIGEST_TEXT)
    arguments = parser.parse_args()
    archive(arguments.output, built_in_files(arguments.digest_text))


if __name__ == "__main__":
    main()
