#!/usr/bin/env python3
"""An OAuth provider for the end-to-end tests: its sign-in page, its HTTPS token endpoint, and a
browser that follows a sign-in address.

Provider: python3 oauth_token_peer.py --cert C --key K --client-id ID --client-secret S
  Prints "READY <port>" once it serves on https://localhost:<port>. GET /authorize notes the
  state, redirect address and PKCE challenge and sends the browser back to the redirect address
  with a fresh code; POST /token checks every form field (grant type, client, redirect address,
  the code it gave and the verifier of its challenge, or a refresh token it gave) and answers
  with new tokens, or 400 {"error": <what was wrong>}. The refresh token "refuse-me" is answered
  400 invalid_grant; the code of a sign-in whose login hint is "fail@example.com" 500 {"error":"x"}.
  Every token request is appended as JSON to <outdir>/token_requests.log. POST /introspect
  (RFC 7662, the form field "token") answers {"active": true, "username": <login hint of its
  sign-in>} for an access token it issued, else {"active": false}. With --issued FILE each access
  token issued is appended there as a line "<login hint> <token>".

Browser: python3 oauth_token_peer.py --browse ADDRESS --ca CA --outdir DIR
  Follows the address and its redirects with urllib; writes the final address to DIR/browser.log.
"""
import argparse
import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import sys
import urllib.parse
import urllib.request


def browse(args):
    context = ssl.create_default_context(cafile=args.ca)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context))
    final = "error"
    try:
        with opener.open(args.browse, timeout=30) as reply:
            final = reply.geturl()
    except urllib.error.HTTPError as error:
        final = error.geturl()
    except Exception as error:  # the landing page need not exist
        final = "error " + str(error)
    with open(os.path.join(args.outdir, "browser.log"), "a") as log:
        log.write(final + "\n")


class Provider(http.server.BaseHTTPRequestHandler):
    sign_ins = {}  # code -> the sign-in's fields
    refresh_tokens = {}  # refresh token -> login hint
    access_tokens = {}  # access token -> login hint

    def log_message(self, *args):
        pass

    def answer(self, status, body, location=None):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        if location:
            self.send_header("Location", location)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/landing":
            self.answer(200, {"signed_in": True})
            return
        if url.path != "/authorize":
            self.answer(404, None)
            return
        one = {k: v[0] for k, v in query.items()}
        code = "code-" + secrets.token_urlsafe(12) + "/+"
        Provider.sign_ins[code] = one
        back = one.get("redirect_uri", "") + "?" + urllib.parse.urlencode({"code": code, "state": one.get("state", "")})
        self.answer(302, None, back)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        form_text = self.rfile.read(length).decode()
        form = {k: v[0] for k, v in urllib.parse.parse_qs(form_text, keep_blank_values=True).items()}
        if urllib.parse.urlsplit(self.path).path == "/introspect":
            hint = Provider.access_tokens.get(form.get("token", ""))
            self.answer(200, {"active": True, "username": hint} if hint is not None else {"active": False})
            return
        with open(os.path.join(self.server.outdir, "token_requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "type": self.headers.get("Content-Type"), "form": form}) + "\n")
        wrong, hint = self.check(form)
        if wrong == "x":
            self.answer(500, {"error": "x"})
        elif wrong:
            self.answer(400, {"error": wrong})
        else:
            refresh = "refresh-" + secrets.token_urlsafe(12)
            access = "access-" + secrets.token_urlsafe(12)
            Provider.refresh_tokens[refresh] = hint
            Provider.access_tokens[access] = hint
            if self.server.issued:
                with open(self.server.issued, "a") as issued:
                    issued.write("%s %s\n" % (hint, access))
            self.answer(200, {"access_token": access, "refresh_token": refresh,
                              "expires_in": 3600, "token_type": "Bearer"})

    def check(self, form):
        """What is wrong with the token request (None: nothing), and the login hint it is for."""
        if form.get("client_id") != self.server.client_id:
            return "client_id", None
        grant = form.get("grant_type")
        if grant == "refresh_token":
            # Outlook's refresh goes without the secret; a secret sent must be the right one.
            if "client_secret" in form and form["client_secret"] != self.server.client_secret:
                return "client_secret", None
            token = form.get("refresh_token")
            if token == "refuse-me" or token not in Provider.refresh_tokens:
                return "invalid_grant", None
            return None, Provider.refresh_tokens[token]
        if grant != "authorization_code":
            return "grant_type", None
        if form.get("client_secret") != self.server.client_secret:
            return "client_secret", None
        sign_in = Provider.sign_ins.pop(form.get("code", ""), None)
        if sign_in is None:
            return "code", None
        if form.get("redirect_uri") != sign_in.get("redirect_uri"):
            return "redirect_uri", None
        if sign_in.get("code_challenge_method") != "S256":
            return "code_challenge_method", None
        digest = hashlib.sha256(form.get("code_verifier", "").encode()).digest()
        if base64.urlsafe_b64encode(digest).rstrip(b"=").decode() != sign_in.get("code_challenge"):
            return "code_verifier", None
        if sign_in.get("login_hint") == "fail@example.com":
            return "x", None
        return None, sign_in.get("login_hint", "")


def serve(args):
    server = http.server.HTTPServer(("127.0.0.1", 0), Provider)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.outdir = args.outdir
    server.client_id = args.client_id
    server.client_secret = args.client_secret
    server.issued = args.issued
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--client-id", "--client-secret", "--outdir", "--browse", "--ca", "--issued"):
        parser.add_argument(name)
    args = parser.parse_args()
    if args.browse:
        browse(args)
    else:
        serve(args)


if __name__ == "__main__":
    sys.exit(main())
