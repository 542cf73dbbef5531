#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for the end-to-end tests of the program's HTTP client.

Prints its port on the first line of standard output, then serves until killed. Routes:
  /cl        1 MiB pattern with Content-Length        /chunked   the same, chunked
  /gzip      the same, gzip-coded with Content-Length  /close     the same, no length: ends with the connection
  /truncated Content-Length 100, 50 bytes, then close
  /r1 -> /r2 (sets a=1) -> /final (echoes the Cookie it got)
  /cross     redirect to http://localhost:<port>/echo, which echoes Cookie and Authorization
  /loop1 <-> /loop2
  /basic     needs Basic u:secret (401 with a Basic challenge otherwise)
  /web/auth/logon.html  a search form and a login form (posting to login.cgi), sets session=s1
  POST /web/auth/login.cgi  200 "accepted" for session=s1 and the login form's fields, else 403
  POST /upload  keeps the body (Content-Length); GET /uploaded gives the last one back
"""
import base64
import gzip
import urllib.parse
import http.server
import socketserver
import sys

LOGIN_PAGE = b"""<html><body>
<form name="search" action="/search"><input type="text" name="q" value=""></form>
<form name="login" method="post" action="login.cgi">
<input type="hidden" name="token" value="t%2B1">
<input type="text" name="user" value="">
<input type="password" name="password" value="">
<input type="checkbox" name="remember" value="1" checked>
<input type="submit" name="go" value="Log in">
</form></body></html>"""
UPLOADS = []

PATTERN = bytes((i * 7 + i // 251) & 0xFF for i in range(1024 * 1024))
GZIPPED = gzip.compress(PATTERN, mtime=0)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", fields=()):
        self.send_response(status)
        for name, value in fields:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location, fields=()):
        self.reply(302, b"", [("Location", location)] + list(fields))

    def do_GET(self):
        path = self.path
        port = self.server.server_address[1]
        if path == "/cl":
            self.reply(200, PATTERN)
        elif path == "/gzip":
            self.reply(200, GZIPPED, [("Content-Encoding", "gzip")])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for at in range(0, len(PATTERN), 100000):
                piece = PATTERN[at:at + 100000]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(PATTERN)
            self.close_connection = True
        elif path == "/truncated":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"x" * 50)
            self.close_connection = True
        elif path == "/r1":
            self.redirect("/r2", [("Set-Cookie", "a=1; Path=/")])
        elif path == "/r2":
            self.redirect("final")
        elif path == "/final":
            self.reply(200, ("cookie=" + self.headers.get("Cookie", "")).encode())
        elif path == "/cross":
            self.redirect("http://localhost:%d/echo" % port, [("Set-Cookie", "b=2")])
        elif path == "/echo":
            text = "cookie=%s auth=%s" % (self.headers.get("Cookie", ""), self.headers.get("Authorization", ""))
            self.reply(200, text.encode())
        elif path == "/loop1":
            self.redirect("/loop2")
        elif path == "/loop2":
            self.redirect("/loop1")
        elif path == "/web/auth/logon.html":
            self.reply(200, LOGIN_PAGE, [("Content-Type", "text/html"), ("Set-Cookie", "session=s1; Path=/")])
        elif path == "/uploaded":
            self.reply(200, UPLOADS[-1] if UPLOADS else b"")
        elif path == "/basic":
            expected = "Basic " + base64.b64encode(b"u:secret").decode()
            if self.headers.get("Authorization", "") == expected:
                self.reply(200, b"welcome")
            else:
                self.reply(401, b"", [("WWW-Authenticate", 'Basic realm="r"')])
        else:
            self.reply(404)


    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/upload":
            UPLOADS.append(body)
            self.reply(200, b"stored")
        elif self.path == "/web/auth/login.cgi":
            fields = urllib.parse.parse_qs(body.decode(), keep_blank_values=True)
            wanted = {"token": ["t+1"], "user": ["u"], "password": ["secret"], "remember": ["1"]}
            if "session=s1" in self.headers.get("Cookie", "") and fields == wanted:
                self.reply(200, b"accepted")
            else:
                self.reply(403, repr(fields).encode())
        else:
            self.reply(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
