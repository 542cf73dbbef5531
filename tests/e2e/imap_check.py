#!/usr/bin/env python3
"""What Python's imaplib sees in a test mailbox, as an independent reader for the IMAP e2e tests.

  imap_check.py PORT USER PASSWORD uids           -> the UIDs of INBOX, one a line
  imap_check.py PORT USER PASSWORD flags          -> "uid flags..." of every INBOX message
  imap_check.py PORT USER PASSWORD fetch UID OUT  -> the message's bytes (BODY.PEEK[]) into OUT
"""
import imaplib
import re
import sys


def main():
    port, user, password, command = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    imap = imaplib.IMAP4("127.0.0.1", port)
    imap.login(user, password)
    imap.select("INBOX", readonly=True)
    if command == "uids":
        typ, data = imap.uid("SEARCH", None, "ALL")
        for uid in data[0].split():
            print(uid.decode())
    elif command == "flags":
        typ, data = imap.uid("FETCH", "1:*", "(FLAGS)")
        for item in data:
            if not item:
                continue
            text = item.decode() if isinstance(item, bytes) else item[0].decode()
            uid = re.search(r"UID (\d+)", text)
            flags = re.search(r"FLAGS \(([^)]*)\)", text)
            print(uid.group(1) if uid else "?", flags.group(1) if flags else "")
    elif command == "fetch":
        typ, data = imap.uid("FETCH", sys.argv[5], "(BODY.PEEK[])")
        body = next(part[1] for part in data if isinstance(part, tuple))
        with open(sys.argv[6], "wb") as out:
            out.write(body)
    imap.logout()


if __name__ == "__main__":
    main()
