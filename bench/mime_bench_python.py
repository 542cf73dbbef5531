#!/usr/bin/python3
"""Python's email package reads the same mail as mime_bench: parse, decode every leaf."""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
leaves = 0
decoded = 0
for part in message.walk():
    if part.is_multipart():
        continue
    leaves += 1
    decoded += len(part.get_payload(decode=True) or b"")
print("%d leaves, %d bytes" % (leaves, decoded))
