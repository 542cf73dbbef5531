#!/usr/bin/python3
"""The reference client of smtp_bench: Python's smtplib sending the same messages to the same sink
in the same way (STARTTLS with the certificate verified when CAFILE is not "-", login, one message
after the other). Prints the seconds from the connection to the answer to the last message.

usage: smtp_bench_python.py PORT CAFILE USER PASSWORD COUNT BYTES"""
import smtplib
import ssl
import sys
import time

port, cafile, user, password, count, size = sys.argv[1:7]
count, size = int(count), int(size)
line = b'x' * 74 + b'\r\n'
body = (line * (size // len(line) + 1))[:size]
message = b'Subject: bench\r\n\r\n' + body[:size - 20] + b'\r\n'
start = time.monotonic()
client = smtplib.SMTP('localhost', int(port), timeout=120)
if cafile != '-':
    client.starttls(context=ssl.create_default_context(cafile=cafile))
client.login(user, password)
for _ in range(count):
    client.sendmail('bench@example.test', ['to@example.test'], message)
elapsed = time.monotonic() - start
client.quit()
print(f'{elapsed:.6f}')
