#!/usr/bin/python3
"""SMTP sink for the end-to-end tests: Debian's python3-aiosmtpd (1.4.x), run with /usr/bin/python3.

One process, several listeners on 127.0.0.1, each an aiosmtpd controller of its own:
  main      STARTTLS, AUTH PLAIN, LOGIN and CRAM-MD5, PIPELINING
  nocram    as main without CRAM-MD5 (aiosmtpd's auth_exclude_mechanism)
  login     as main with LOGIN alone
  other     STARTTLS with a certificate made for another host name (--other-cert)
  implicit  TLS from the first byte (port 465 style), the mechanisms of main
  plain     no TLS at all, the mechanisms of main (the benchmark's, where TLS would only add noise)
  relay     STARTTLS, the mechanisms of main, no login needed, and every recipient refused with
            "550 5.7.1 relay denied" (a server that relays for nobody)
  oauth     STARTTLS, the mechanisms of main and XOAUTH2: a bearer token is good when a line
            "<user> <token>" of OUTDIR/oauth_tokens names it (the tests' provider writes the
            tokens it issues there); a bad one gets the error challenge of RFC 7628 3.2.2
            ({"status":"401",...}), then, after the client's empty answer, 535
  save      as main; before its 250 each message is also handed on stdin to the shell command
            in OUTDIR/save-command when that file exists (the relay tests put the mail into the
            relay mailbox with doveadm save); a failing command answers 451
Every other listener asks for authentication before MAIL and allows it without TLS. The logins
are --user with --password and, when given, --second-user with --second-password (UTF-8 text:
the tests' account whose login and password hold letters beyond ASCII).
PIPELINING is advertised through the handle_EHLO hook: aiosmtpd reads commands one line after
the other, so a pipelined batch is answered in order.

Each message goes to OUTDIR as N.eml (the bytes after DATA, dot-stuffing undone) and N.json
(listener, envelope sender, recipients, authenticated login); N counts over all listeners.
Every EHLO, STARTTLS and AUTH a listener receives is appended to OUTDIR/commands.log as
"<listener> <command> <first argument>" (never a credential).
Prints "READY <listener>=<port> ..." on stdout once all listeners accept connections; stops
on SIGTERM/SIGINT.

usage: smtp_sink.py --outdir DIR --user U --password PW --cert C --key K
                    --other-cert C2 --other-key K2 [--second-user U2 --second-password PW2]
"""
import argparse
import base64
import hmac
import json
import os
import signal
import socket
import ssl
import subprocess
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

ap = argparse.ArgumentParser()
ap.add_argument('--host', default='127.0.0.1')
ap.add_argument('--outdir', required=True)
ap.add_argument('--user', required=True)
ap.add_argument('--password', required=True)
ap.add_argument('--cert', required=True)
ap.add_argument('--key', required=True)
ap.add_argument('--other-cert', required=True)
ap.add_argument('--other-key', required=True)
ap.add_argument('--second-user')
ap.add_argument('--second-password')
a = ap.parse_args()
# The logins and their passwords, as the bytes of the command line (UTF-8 text).
accounts = {os.fsencode(a.user): os.fsencode(a.password)}
if a.second_user is not None:
    accounts[os.fsencode(a.second_user)] = os.fsencode(a.second_password)

counter_lock = threading.Lock()
counter = [0]
log_lock = threading.Lock()


def note(listener, text):
    with log_lock, open(os.path.join(a.outdir, 'commands.log'), 'a') as f:
        f.write(f'{listener} {text}\n')


class Sink:
    def __init__(self, name):
        self.name = name

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        # The last line ends the reply; PIPELINING goes before it.
        return responses[:-1] + ['250-PIPELINING'] + responses[-1:]

    async def handle_DATA(self, server, session, envelope):
        with counter_lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(a.outdir, str(n))
        with open(base + '.eml.tmp', 'wb') as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + '.json', 'w') as f:
            json.dump({'listener': self.name,
                       'mail_from': envelope.mail_from,
                       'rcpt_tos': envelope.rcpt_tos,
                       'login': (session.auth_data.login.decode()
                                 if session.auth_data else None)}, f)
        os.rename(base + '.eml.tmp', base + '.eml')   # .eml appears complete
        return '250 OK message accepted'

    # aiosmtpd turns auth_CRAM__MD5 into the mechanism name "CRAM-MD5"
    async def auth_CRAM__MD5(self, server, args):
        challenge = f'<{os.getpid()}.{time.time_ns()}@sink.test>'.encode()
        resp = await server.challenge_auth(challenge)
        if not isinstance(resp, bytes) or b' ' not in resp:
            return AuthResult(success=False, handled=False)
        user, digest = resp.rsplit(b' ', 1)
        good = hmac.new(accounts.get(user, b''), challenge, 'md5').hexdigest().encode()
        if user in accounts and hmac.compare_digest(digest, good):
            return AuthResult(success=True, auth_data=LoginPassword(user, b''))
        return AuthResult(success=False, handled=False)


class OAuthSink(Sink):
    # aiosmtpd offers one mechanism per auth_<NAME> method of the handler
    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                answer = base64.b64decode(args[1], validate=True)
            except ValueError:
                answer = b''
        else:
            answer = await server.challenge_auth('')
            answer = answer if isinstance(answer, bytes) else b''
        fields = dict(part.split(b'=', 1) for part in answer.split(b'\x01') if b'=' in part)
        user = fields.get(b'user', b'').decode(errors='replace')
        bearer = fields.get(b'auth', b'')
        token = bearer[7:].decode(errors='replace') if bearer.startswith(b'Bearer ') else ''
        note(self.name, 'XOAUTH2 ' + ('good' if self.known(user, token) else 'refused'))
        if token and self.known(user, token):
            return AuthResult(success=True, auth_data=LoginPassword(user.encode(), b''))
        ended = await server.challenge_auth(json.dumps({'status': '401', 'schemes': 'bearer', 'scope': 'mail'}))
        # A client that aborted ("*") has had its answer already.
        return AuthResult(success=False, handled=not isinstance(ended, bytes))

    @staticmethod
    def known(user, token):
        try:
            lines = open(os.path.join(a.outdir, 'oauth_tokens')).read().split('\n')
        except OSError:
            return False
        return f'{user} {token}' in lines


class SavingSink(Sink):
    async def handle_DATA(self, server, session, envelope):
        command_file = os.path.join(a.outdir, 'save-command')
        if os.path.exists(command_file):
            with open(command_file) as f:
                command = f.read().strip()
            done = subprocess.run(command, shell=True, input=envelope.original_content or envelope.content,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode != 0:
                return '451 4.3.0 could not save the message'
        return await super().handle_DATA(server, session, envelope)


class RelayDeniedSink(Sink):
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        return '550 5.7.1 relay denied'


class LoggingSMTP(SMTP):
    """Notes the commands that show what a client chose, never their secrets."""

    def __init__(self, handler, *args, **kwargs):
        super().__init__(handler, *args, **kwargs)
        self.listener = handler.name

    async def smtp_EHLO(self, hostname):
        note(self.listener, 'EHLO ' + (hostname or ''))
        return await super().smtp_EHLO(hostname)

    async def smtp_STARTTLS(self, arg):
        note(self.listener, 'STARTTLS')
        return await super().smtp_STARTTLS(arg)

    async def smtp_AUTH(self, arg):
        note(self.listener, 'AUTH ' + (arg or '').split(' ')[0].upper())
        return await super().smtp_AUTH(arg)


class SinkController(Controller):
    def factory(self):
        return LoggingSMTP(self.handler, **self.SMTP_kwargs)


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login in accounts
          and hmac.compare_digest(auth_data.password, accounts[auth_data.login]))
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


def server_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def free_port():
    """A port nothing listens on, kept from other binds until a listener binds it by number.

    The port is left with a connection in TIME_WAIT (about a minute): the kernel then gives it to
    no bind to port 0 and to no outgoing connection, while the sink's listener, which binds it
    with SO_REUSEADDR, gets it. A port bound to 0 and released may be taken by anyone meanwhile.
    """
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind((a.host, 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        with socket.create_connection((a.host, port)):
            accepted, _ = listener.accept()
            accepted.close()  # the listener's side closes first and keeps the TIME_WAIT
        return port


own = server_context(a.cert, a.key)
listeners = {
    'main': dict(tls_context=own),
    'nocram': dict(tls_context=own, auth_exclude_mechanism=['CRAM-MD5']),
    'login': dict(tls_context=own, auth_exclude_mechanism=['CRAM-MD5', 'PLAIN']),
    'other': dict(tls_context=server_context(a.other_cert, a.other_key)),
    'implicit': dict(ssl_context=own),
    'plain': dict(),
    'relay': dict(tls_context=own, auth_required=False),
    'oauth': dict(tls_context=own),
    'save': dict(tls_context=own),
}
controllers = []
ports = []
for name, options in listeners.items():
    port = free_port()
    options.setdefault('auth_required', True)
    handler = {'relay': RelayDeniedSink, 'oauth': OAuthSink, 'save': SavingSink}.get(name, Sink)(name)
    ctl = SinkController(handler, hostname=a.host, port=port, server_hostname='sink.test',
                         authenticator=authenticator, auth_require_tls=False, **options)
    ctl.start()
    controllers.append(ctl)
    ports.append(f'{name}={port}')
print('READY ' + ' '.join(ports), flush=True)
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
signal.signal(signal.SIGINT, lambda *_: stop.set())
stop.wait()
for ctl in controllers:
    ctl.stop()
