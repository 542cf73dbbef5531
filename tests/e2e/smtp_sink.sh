#!/bin/bash
# The SMTP sink of the end-to-end tests (smtp_sink.py, aiosmtpd) checked on its own with Python's
# smtplib: every listener, each mechanism, PIPELINING, STARTTLS and implicit TLS with the
# certificate verified, a certificate for another name refused, a send without AUTH refused.
# Packages: python3-aiosmtpd (imported with /usr/bin/python3, which sees Debian's
#           dist-packages), openssl.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
W=$(mktemp -d "${TMPDIR:-/tmp}/smtp-sink.XXXXXX")
PID=
cleanup() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$W"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; tail -20 "$W/sink.err" 2>/dev/null; exit 1; }

ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout "$W/ca.key" -out "$W/ca.pem" -days 2 -subj /CN=Sink-Check-CA 2>/dev/null
for name in localhost other.test; do
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n' "$name" > "$W/$name.cnf"
  openssl req $ec -keyout "$W/$name.key" -out "$W/$name.csr" -subj "/CN=$name" 2>/dev/null
  openssl x509 -req -in "$W/$name.csr" -CA "$W/ca.pem" -CAkey "$W/ca.key" -CAcreateserial -days 2 \
    -extfile "$W/$name.cnf" -out "$W/$name.pem" 2>/dev/null
done
mkdir -p "$W/mail"
/usr/bin/python3 "$HERE/smtp_sink.py" --outdir "$W/mail" --user labuser --password labpass1 \
  --cert "$W/localhost.pem" --key "$W/localhost.key" \
  --other-cert "$W/other.test.pem" --other-key "$W/other.test.key" > "$W/sink.out" 2> "$W/sink.err" &
PID=$!
# Each wait ends as soon as its condition holds; its bound is generous, a busy machine is slow.
WAIT_SECONDS=180
end=$((SECONDS + WAIT_SECONDS))
until grep -q READY "$W/sink.out"; do
  ((SECONDS < end)) && kill -0 "$PID" 2>/dev/null || break
  sleep 0.05
done
grep -q READY "$W/sink.out" || fail "sink not ready"

export W WAIT_SECONDS
/usr/bin/python3 - <<'PYTHON'
import glob, json, os, smtplib, ssl, time
W = os.environ['W']
WAIT_SECONDS = int(os.environ['WAIT_SECONDS'])
ports = dict(item.split('=') for item in open(f'{W}/sink.out').read().split()[1:])
ports = {name: int(port) for name, port in ports.items()}
ctx = ssl.create_default_context(cafile=f'{W}/ca.pem')
sent = [0]
def send(s, n):
    s.sendmail('labuser@example.test', ['bob@example.test'], f'Subject: check {n}\r\n\r\n.\r\n..\r\n')
    sent[0] += 1
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if len(glob.glob(f'{W}/mail/*.eml')) >= sent[0]: return
        time.sleep(0.05)
    raise SystemExit(f'message {n} did not arrive')

for listener, mechanisms in [('main', 'CRAM-MD5 LOGIN PLAIN'), ('nocram', 'LOGIN PLAIN'), ('login', 'LOGIN')]:
    s = smtplib.SMTP('localhost', ports[listener], timeout=10)
    s.ehlo('check')
    assert 'pipelining' in s.esmtp_features and 'starttls' in s.esmtp_features, s.esmtp_features
    s.starttls(context=ctx); s.ehlo('check')
    assert s.esmtp_features['auth'].split() == mechanisms.split(), (listener, s.esmtp_features['auth'])
    for mechanism in mechanisms.split():
        s.user, s.password = 'labuser', 'labpass1'
        fn = {'PLAIN': s.auth_plain, 'LOGIN': s.auth_login, 'CRAM-MD5': s.auth_cram_md5}[mechanism]
        code, _ = s.auth(mechanism, fn, initial_response_ok=(mechanism != 'CRAM-MD5'))
        assert code == 235, (listener, mechanism, code)
        send(s, f'{listener} {mechanism}')
        s.rset()
        s.quit()
        s = smtplib.SMTP('localhost', ports[listener], timeout=10); s.starttls(context=ctx); s.ehlo('check')
    s.quit()
    print(f'   {listener}: STARTTLS (verified), AUTH {mechanisms}, PIPELINING ok', flush=True)

s = smtplib.SMTP_SSL('localhost', ports['implicit'], timeout=10, context=ctx)
s.login('labuser', 'labpass1'); send(s, 'implicit'); s.quit()
print('   implicit TLS (verified) + login + send ok', flush=True)

s = smtplib.SMTP('localhost', ports['other'], timeout=10)
try:
    s.starttls(context=ctx); raise SystemExit('a certificate for another name was accepted')
except ssl.SSLCertVerificationError as e:
    print(f'   other: {e.verify_message}', flush=True)

s = smtplib.SMTP('localhost', ports['main'], timeout=10)
try:
    send(s, 'no auth'); raise SystemExit('a send without AUTH was accepted')
except smtplib.SMTPSenderRefused as e:
    print(f'   send without AUTH -> {e.smtp_code}', flush=True)
s.quit()

s = smtplib.SMTP('localhost', ports['relay'], timeout=10)
try:
    s.sendmail('labuser@example.test', ['bob@example.test'], 'Subject: relay\r\n\r\nx\r\n')
    raise SystemExit('the relay listener took a recipient')
except smtplib.SMTPRecipientsRefused as e:
    code, text = e.recipients['bob@example.test']
    assert code == 550 and b'relay denied' in text, (code, text)
    print(f'   relay: {code} {text.decode()}', flush=True)
s.quit()

import base64
open(f'{W}/mail/oauth_tokens', 'w').write('labuser good-token\n')
def xoauth2(token):
    return base64.b64encode(f'user=labuser\x01auth=Bearer {token}\x01\x01'.encode()).decode()
s = smtplib.SMTP('localhost', ports['oauth'], timeout=10); s.starttls(context=ctx); s.ehlo('check')
assert 'XOAUTH2' in s.esmtp_features['auth'].split(), s.esmtp_features['auth']
code, text = s.docmd('AUTH', 'XOAUTH2 ' + xoauth2('stale-token'))
assert code == 334 and json.loads(base64.b64decode(text))['status'] == '401', (code, text)
code, _ = s.docmd('')
assert code == 535, code
code, _ = s.docmd('AUTH', 'XOAUTH2 ' + xoauth2('good-token'))
assert code == 235, code
send(s, 'oauth'); s.quit()
print('   oauth: a refused token gets the 401 challenge and 535, a known one logs in', flush=True)

assert open(f'{W}/mail/1.eml', 'rb').read() == b'Subject: check main CRAM-MD5\r\n\r\n.\r\n..\r\n'
meta = json.load(open(f'{W}/mail/1.json'))
assert meta['login'] == 'labuser' and meta['listener'] == 'main', meta
print(f'   {sent[0]} messages saved, dot-stuffing undone')
PYTHON
echo "smtp sink ok"
