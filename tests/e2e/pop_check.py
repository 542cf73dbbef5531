#!/usr/bin/env python3
"""Python's poplib view of a POP3 mailbox, for the POP end-to-end tests and the benchmark.

pop_check.py PORT USER PASSWORD count      -> the message count
pop_check.py PORT USER PASSWORD uidl       -> "number uid" lines
pop_check.py PORT USER PASSWORD retr N     -> message N's bytes (lines joined with CR LF)
pop_check.py PORT USER PASSWORD time-uidl  -> seconds one UIDL listing took
pop_check.py PORT USER PASSWORD time-retr N -> seconds RETR N took, and its byte count
"""
import poplib
import sys
import time


def main():
    port, user, password, command = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    poplib._MAXLINE = 1 << 22
    pop = poplib.POP3("127.0.0.1", port, timeout=120)
    pop.user(user)
    pop.pass_(password)
    out = sys.stdout.buffer
    if command == "count":
        out.write(b"%d\n" % pop.stat()[0])
    elif command == "uidl":
        for line in pop.uidl()[1]:
            out.write(line + b"\n")
    elif command == "retr":
        lines = pop.retr(int(sys.argv[5]))[1]
        out.write(b"".join(line + b"\r\n" for line in lines))
    elif command == "time-uidl":
        start = time.perf_counter()
        count = len(pop.uidl()[1])
        out.write(b"%f %d\n" % (time.perf_counter() - start, count))
    elif command == "time-retr":
        start = time.perf_counter()
        lines = pop.retr(int(sys.argv[5]))[1]
        data = b"".join(line + b"\r\n" for line in lines)
        out.write(b"%f %d\n" % (time.perf_counter() - start, len(data)))
    pop.quit()


if __name__ == "__main__":
    main()
