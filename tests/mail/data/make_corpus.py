#!/usr/bin/python3
"""Writes the mail corpus of the MIME oracle test: corpus/NN-name.eml.

Run from this folder after changing a case; the .eml files are committed. Each case is written
with CR LF line ends; the cases listed in OTHER_ENDS are written again with LF-only and CR-only
line ends.
"""
import base64
import os

PDF = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n"


def b64(data, width=76):
    text = base64.b64encode(data).decode()
    return "\n".join(text[i:i + width] for i in range(0, len(text), width))


def word(text, charset="utf-8", kind="B"):
    data = text.encode(charset)
    if kind == "B":
        return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode())
    return "=?%s?Q?%s?=" % (charset, "".join(
        chr(b) if b < 128 and chr(b).isalnum() else ("_" if b == 32 else "=%02X" % b) for b in data))


CASES = {}

CASES["plain"] = """From: a@example.org
To: b@example.org
Subject: Plain text
Content-Type: text/plain; charset=us-ascii

Hello,
this is plain.
"""

CASES["qp-text"] = """Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

Gr=C3=BC=C3=9Fe aus Z=C3=BCrich, eine lange Zeile die weich umbrochen werden =
muss.
a=3Db
"""

CASES["base64-attachment"] = """Subject: Report
MIME-Version: 1.0
Content-Type: multipart/mixed; boundary="outer"

--outer
Content-Type: text/plain

See attached.
--outer
Content-Type: application/pdf; name="report.pdf"
Content-Disposition: attachment; filename="report.pdf"
Content-Transfer-Encoding: base64

%s
--outer--
""" % b64(PDF)

CASES["nested"] = """Subject: Nested
Content-Type: multipart/mixed; boundary="b1"

--b1
Content-Type: multipart/alternative; boundary="b2"

--b2
Content-Type: text/plain; charset=utf-8
Content-Transfer-Encoding: quoted-printable

caf=C3=A9
--b2
Content-Type: multipart/related; boundary="b3"

--b3
Content-Type: text/html; charset=utf-8

<p>café <img src="cid:logo"></p>
--b3
Content-Type: image/png
Content-ID: <logo>
Content-Transfer-Encoding: base64

iVBORw0KGgo=
--b3--
--b2--
--b1
Content-Type: application/octet-stream; name="data.bin"
Content-Transfer-Encoding: base64

AAECAwQFBgcICQ==
--b1--
"""

CASES["rfc2231-extended"] = """Subject: Continuations
Content-Type: multipart/mixed; boundary="x"

--x
Content-Type: application/pdf
Content-Disposition: attachment;
 filename*0*=utf-8''%%C3%%A9t%%C3%%A9%%20;
 filename*1*=rapport%%20;
 filename*2=final.pdf
Content-Transfer-Encoding: base64

%s
--x--
""" % b64(PDF)

CASES["rfc2231-single"] = """Subject: Single extended name
Content-Type: multipart/mixed; boundary="x"

--x
Content-Type: text/plain; name*=iso-8859-1''r%E9sum%E9.txt
Content-Disposition: attachment; filename*=iso-8859-1'fr'r%E9sum%E9.txt

text
--x--
"""

CASES["rfc2231-plain-segments"] = """Subject: Plain segments
Content-Type: multipart/mixed; boundary="x"

--x
Content-Type: text/plain
Content-Disposition: attachment; filename*0="long file ";
 filename*1="name.txt"

text
--x--
"""

CASES["folded-q"] = "Subject: %s\n %s\n %s\nContent-Type: text/plain\n\nbody\n" % (
    word("Grüße aus", kind="Q"), word(" Zürich und", kind="Q"), word(" Genève", kind="Q"))

CASES["split-b"] = "Subject: =?utf-8?B?%s?=\n =?utf-8?B?%s?=\n\nbody\n" % (
    base64.b64encode("Grü".encode()[:3]).decode(), base64.b64encode("Grüße".encode()[3:]).decode())

CASES["windows-1251"] = """Subject: %s
Content-Type: text/plain; charset=windows-1251
Content-Transfer-Encoding: quoted-printable

%s
""" % (word("Привет, мир", "windows-1251"),
       "".join("=%02X" % b for b in "Привет".encode("windows-1251")))

CASES["koi8-r"] = """Subject: %s
Content-Type: text/plain; charset=koi8-r
Content-Transfer-Encoding: base64

%s
""" % (word("Здравствуйте", "koi8-r", "Q"), b64("Здравствуйте".encode("koi8-r")))

CASES["iso-2022-jp"] = """Subject: %s
Content-Type: text/plain; charset=iso-2022-jp
Content-Transfer-Encoding: 7bit

%s
""" % (word("日本語の件名", "iso-2022-jp"), "日本語".encode("iso-2022-jp").decode("ascii"))

CASES["no-close-delimiter"] = """Subject: Cut short
Content-Type: multipart/mixed; boundary="cut"

--cut
Content-Type: text/plain

first
--cut
Content-Type: text/plain

second, never closed
"""

CASES["preamble-epilogue"] = """Subject: Preamble
Content-Type: multipart/mixed; boundary="p"

This is the preamble.
--p
Content-Type: text/plain

inside
--p--
This is the epilogue.
"""

CASES["uuencode"] = """Subject: Uuencoded
Content-Type: multipart/mixed; boundary="u"

--u
Content-Type: application/octet-stream; name="hello.txt"
Content-Transfer-Encoding: x-uuencode

begin 644 hello.txt
%:&5L;&\\`
`
end
--u--
"""

CASES["encoded-word-name"] = """Subject: Named by encoded word
Content-Type: multipart/mixed; boundary="e"

--e
Content-Type: application/pdf; name="%s"
Content-Disposition: attachment; filename="%s"
Content-Transfer-Encoding: base64

%s
--e--
""" % (word("Übersicht.pdf"), word("Übersicht.pdf"), b64(PDF))

CASES["long-base64-line"] = """Subject: One long line
Content-Type: application/octet-stream
Content-Transfer-Encoding: base64

%s
""" % base64.b64encode(bytes(range(256)) * 4).decode()

CASES["header-only"] = """Subject: Only a head
From: a@example.org
"""

CASES["prefix-boundaries"] = """Subject: Prefix boundaries
Content-Type: multipart/mixed; boundary="==_Part_1"

--==_Part_1
Content-Type: multipart/alternative; boundary="==_Part_10"

--==_Part_10
Content-Type: text/plain

one
--==_Part_10--
--==_Part_1
Content-Type: text/plain

two
--==_Part_1--
"""

CASES["mixed-subject"] = "Subject: Re: %s plain %s\nContent-Type: text/plain\n\nbody\n" % (
    word("café", kind="Q"), word("Ärger"))

OTHER_ENDS = ["plain", "qp-text", "base64-attachment", "nested", "rfc2231-extended", "folded-q",
              "windows-1251", "koi8-r", "no-close-delimiter", "preamble-epilogue"]


def with_ends(text, end):
    data = text if isinstance(text, bytes) else text.encode("utf-8")
    data = data.replace(b"\n", end)
    return data


def main():
    os.makedirs("corpus", exist_ok=True)
    n = 1
    for name, text in CASES.items():
        with open("corpus/%02d-%s.eml" % (n, name), "wb") as f:
            f.write(with_ends(text, b"\r\n"))
        n += 1
    for name in OTHER_ENDS:
        for end, label in ((b"\n", "lf"), (b"\r", "cr")):
            # Python's quoted-printable decoder loses the text after a soft break at a lone CR,
            # so it is no oracle for that case.
            if (name, label) == ("qp-text", "cr"):
                continue
            with open("corpus/%02d-%s-%s.eml" % (n, name, label), "wb") as f:
                f.write(with_ends(CASES[name], end))
            n += 1
    with open("corpus/%02d-bom.eml" % n, "wb") as f:
        f.write(b"\xef\xbb\xbf" + with_ends(CASES["plain"], b"\r\n"))


main()
