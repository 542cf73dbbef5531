#!/usr/bin/env python3
"""Event trace of XML documents read by expat, in the form the XML scanner test writes.

Reads one file holding documents separated by NUL bytes and prints, per document, a line
"#doc" and then one line per event: "S<TAB>name", "T<TAB>name<TAB>text", "E<TAB>name".
Like the scanner, only the text between the last tag and an end tag is reported, and only
when it holds something besides space, TAB, CR and LF. Backslash, TAB, CR and LF inside
texts are written as \\\\, \\t, \\r and \\n. A document expat refuses prints "!error".
"""
import sys
import xml.parsers.expat


def escape(text):
    return (text.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\r", "\\r").replace("\n", "\\n"))


def trace(document):
    lines = []
    pending = []

    def start(name, _attrs):
        pending.clear()
        lines.append("S\t" + name)

    def end(name):
        text = "".join(pending)
        pending.clear()
        if text.strip(" \t\r\n"):
            lines.append("T\t" + name + "\t" + escape(text))
        lines.append("E\t" + name)

    parser = xml.parsers.expat.ParserCreate("UTF-8")
    parser.StartElementHandler = start
    parser.EndElementHandler = end
    parser.CharacterDataHandler = pending.append
    try:
        parser.Parse(document, True)
    except xml.parsers.expat.ExpatError:
        return ["!error"]
    return lines


def main():
    with open(sys.argv[1], "rb") as f:
        documents = f.read().split(b"\0")
    out = []
    for document in documents:
        out.append("#doc")
        out.extend(trace(document))
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))


if __name__ == "__main__":
    main()
