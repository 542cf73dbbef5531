#!/usr/bin/env python3
"""Writes the banner tests' zip archives into the folder given as the first argument.

Zip extraction: one archive per case, named after it. Banner archives: a valid two-sheet one in a
folder (like the built-in one) and its faulty variants, made with the program's own archive
maker so the digests are made the way the product makes them.
"""

import sys
import zipfile
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[4] / "scripts"))
import make_banner_archive as banner  # noqa: E402

TIME = (2020, 5, 17, 10, 20, 30)


def entry(name, data=b"", method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=TIME)
    info.compress_type = method
    return info, data


def write(folder, name, entries):
    with zipfile.ZipFile(folder / name, "w") as zf:
        for info, data in entries:
            zf.writestr(info, data)


def damage(path, find, replace):
    data = path.read_bytes()
    at = data.index(find)
    path.write_bytes(data[:at] + replace + data[at + len(find):])


def zip_fixtures(folder):
    write(folder, "top.zip", [entry("one.txt", b"first file\n"), entry("two.txt", b"second\n")])
    write(folder, "folder.zip", [entry("dir/"), entry("dir/a.txt", b"in a folder\n")])
    write(folder, "nested.zip", [entry("a/b/c.txt", b"two levels\n"), entry("a/d.txt", b"one level\n"),
                                 entry("x\\y.txt", b"backslash\n"), entry("e/f/", b"")])
    write(folder, "empty.zip", [])
    write(folder, "stored_damaged.zip", [entry("s.txt", b"stored text that is damaged", zipfile.ZIP_STORED)])
    damage(folder / "stored_damaged.zip", b"stored text that is damaged", b"stored text that is DAMAGED")
    # A deflated entry whose data starts with a block of the reserved type.
    body = b"compressible " * 200
    write(folder, "bad_deflate.zip", [entry("ok1.txt", b"one\n"), entry("ok2.txt", b"two\n"),
                                      entry("bad.txt", body), entry("later.txt", b"never\n")])
    compressed = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = compressed.compress(body) + compressed.flush()
    damage(folder / "bad_deflate.zip", stream[:8], b"\xff" * 8)
    for case, name in [("dotdot", "../x"), ("absolute", "/x"), ("backslash_absolute", "\\x"),
                       ("drive", "C:x"), ("backslash_dotdot", "a\\..\\..\\x"), ("long", "n" * 300),
                       ("control", "a\x01b"), ("inner_dotdot", "a/../../x")]:
        write(folder, case + ".zip", [entry("fine.txt", b"before\n"), entry(name, b"escaped\n")])
    write(folder, "four_entries.zip", [entry(f"{i}.txt", b"x") for i in range(4)])
    write(folder, "big.zip", [entry("big.bin", b"\0" * 5000)])
    write(folder, "through_link.zip", [entry("link/escaped.txt", b"escaped\n")])
    (folder / "not_a_zip.zip").write_bytes(b"this is not a zip archive " * 8)


def banner_fixtures(folder):
    red = banner.banner_picture((200, 60, 60), (255, 255, 255), "phone")
    blue = banner.banner_picture((60, 60, 200), (255, 255, 255), "printer")
    sheets = [("red.png", 600, [("https://one.example/a", [])]),
              ("blue.png", 700, [("https://two.example/b", ["-app:zzz"])])]
    config = banner.write_config(sheets, order="file")
    banner.archive(folder / "two_sheets.zip", [("new/config.xml", config), ("new/red.png", red),
                                               ("new/blue.png", blue)])
    banner.archive(folder / "two_sheets_top.zip", [("config.xml", config), ("red.png", red),
                                                   ("blue.png", blue)])
    banner.archive(folder / "no_config.zip", [("new/red.png", red)])
    banner.archive(folder / "missing_picture.zip", [("new/config.xml", config), ("new/red.png", red)])
    changed = config.replace(b"<duration>600</duration>", b"<duration>601</duration>")
    banner.archive(folder / "digest_mismatch.zip", [("new/config.xml", changed), ("new/red.png", red),
                                                    ("new/blue.png", blue)])
    version2 = banner.write_config(sheets, order="file", version="2.0")
    banner.archive(folder / "version2.zip", [("new/config.xml", version2), ("new/red.png", red),
                                             ("new/blue.png", blue)])
    # Two files of one name in the lifted folder.
    banner.archive(folder / "equal_names.zip", [("new/config.xml", config), ("new/red.png", red),
                                                ("new/blue.png", blue), ("new/sub/red.png", blue)])
    # The folder before the one with config.xml goes; the one after stays.
    banner.archive(folder / "three_folders.zip", [("aaa/junk.txt", b"junk"), ("new/config.xml", config),
                                                  ("new/red.png", red), ("new/blue.png", blue),
                                                  ("zzz/keep.txt", b"kept")])
    banner.archive(folder / "slip.zip", [("new/config.xml", config), ("new/red.png", red),
                                         ("new/blue.png", blue), ("../../slipped.txt", b"outside")])


if __name__ == "__main__":
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    zip_fixtures(out)
    banner_fixtures(out)
