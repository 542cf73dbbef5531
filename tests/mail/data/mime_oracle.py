#!/usr/bin/python3
"""Prints what Python's email package reads from the mail on standard input, in the form the
MIME oracle test prints from its own tree: the decoded Subject, then one line per leaf part with
its file name and its decoded bytes in hex."""
import email
import email.policy
import sys

data = sys.stdin.buffer.read()
if data.startswith(b"\xef\xbb\xbf"):
    data = data[3:]
message = email.message_from_bytes(data, policy=email.policy.default)
subject = message["Subject"]
print("subject: %s" % ("" if subject is None else str(subject)))
for part in message.walk():
    if part.is_multipart():
        continue
    name = part.get_filename() or ""
    payload = part.get_payload(decode=True) or b""
    print("leaf name=%s bytes=%s" % (name, payload.hex()))
