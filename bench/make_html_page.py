#!/usr/bin/env python3
"""Writes a mail-like HTML page of about the given size (default 20 MB) for bench/html_bench:
layout tables, inline and sheet styles, character references, comments and conditional
comments, quoted replies and images, in the proportions of a long newsletter thread.

    bench/make_html_page.py out.html [megabytes]
"""
import random
import sys


def main():
    out = sys.argv[1]
    target = int(float(sys.argv[2]) * 1024 * 1024) if len(sys.argv) > 2 else 20 * 1024 * 1024
    rnd = random.Random(20)
    words = ("invoice printer meeting report quarterly summary draft review tracking order shipped "
             "café naïve €100 — “quoted” please thanks regards tomorrow").split()

    def sentence(n):
        return " ".join(rnd.choice(words) for _ in range(n))

    parts = ['<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Thread</title>\n'
             '<style type="text/css"><!--\nbody { margin:0 } /* reset */\n'
             '.c { color:#333; line-height:1.4 } td { padding:4px }\n--></style></head>\n<body>\n']
    size = len(parts[0])
    i = 0
    while size < target:
        i += 1
        block = (
            f'<!--[if mso]><table role="presentation"><tr><td><![endif]-->\n'
            f'<table width="100%" cellpadding="0" cellspacing="0" border="0" style="max-width:600px">'
            f'<tr><td class="c" style="font-family:Arial,sans-serif;font-size:14px">'
            f'<p>{sentence(20)} &amp; {sentence(5)}&nbsp;&copy; &#8364;{i}</p>'
            f'<a href="https://example.invalid/t?id={i}&amp;u=2" target="_blank">{sentence(4)}</a>'
            f'<img src="cid:img{i % 7}.png" alt="{sentence(2)}" width="120" height="40"></td>'
            f'<td><font face="Calibri" size=2><B>{sentence(6)}</B><br>{sentence(12)}</font></td></tr>'
            f'<tr><td colspan=2><blockquote type="cite">&gt; {sentence(15)}<br>&gt; {sentence(9)}'
            f'</blockquote></td></tr></table>\n<!--[if mso]></td></tr></table><![endif]-->\n'
            f'<!-- block {i} -->\n')
        parts.append(block)
        size += len(block.encode("utf-8"))
    parts.append("</body></html>\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write("".join(parts))


if __name__ == "__main__":
    main()
