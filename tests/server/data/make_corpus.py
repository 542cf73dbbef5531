#!/usr/bin/env python3
"""Writes the hostile frames of the envelope reader's corpus and corpus.txt, which names each
file with the error code the reader must answer (0: the reader waits for more bytes). The tests
read the corpus with small limits: XML part 64 KiB, inflated data 256 KiB, body 1 MiB."""
import gzip
import struct

def word(v):
    return struct.pack('>I', v)

def frame(payload, xml_length=None, marks=b''):
    xml_length = len(payload) if xml_length is None else xml_length
    body = word(xml_length) + marks + payload
    return word(4 + len(body)) + body

XML_OK = b'<header><type>iai</type><version>1</version><envVersion>2</envVersion><iid>A1</iid></header>'
rows = []

def add(name, data, code):
    with open(name, 'wb') as f:
        f.write(data)
    rows.append((name, code))

add('length_zero.bin', word(0) + b'abcd', 114)
add('length_high_bit.bin', word(0x80000000) + b'abcd', 114)
add('length_all_ones.bin', word(0xFFFFFFFF) + b'abcd', 114)
add('length_below_header.bin', word(8) + word(1), 114)
add('length_beyond_limits.bin', word(0x7FFFFFFF) + XML_OK, 114)
add('long_form_bad_part.bin', word(0x80000001) + word(0x80000000) + word(0), 114)
add('long_form_many_parts.bin', word(0x80000001) + word(1) * 9 + word(0), 114)
add('long_form_beyond_limits.bin', word(0x80000001) + word(5000) + word(0) + word(10), 114)
add('xml_length_zero.bin', frame(XML_OK, 0), 114)
add('xml_length_negative.bin', frame(XML_OK, 0xFFFFFFF0), 114)
add('xml_length_beyond_payload.bin', frame(XML_OK, len(XML_OK) + 1), 114)
add('xml_length_beyond_limit.bin', frame(XML_OK, 70000), 114)
add('truncated_frame.bin', frame(XML_OK)[:-10], 0)
add('truncated_header.bin', word(0x80000001), 0)
add('gzip_corrupt.bin', frame(b'\x1f\x8b\x08\x00' + b'\x00' * 6 + b'garbage that is not deflate', len(XML_OK), b'z'), 145)
add('gzip_cut_short.bin', frame(gzip.compress(XML_OK * 50)[:40], len(XML_OK), b'z'), 145)
add('gzip_bomb.bin', frame(gzip.compress(XML_OK + b'\0' * (2 << 20)), len(XML_OK), b'z'), 145)
add('gzip_xml_beyond_inflated.bin', frame(gzip.compress(XML_OK), len(XML_OK) + 5, b'z'), 114)
add('cipher_not_block_sized.bin', frame(b'\x11' * 21, None, b'x'), 74)
add('cipher_bad_padding.bin', frame(bytes(range(32)), None, b'x'), 74)
deep = b'<header><type>iai</type><version>1</version>' + b'<a>' * 300 + b'</a>' * 300 + b'</header>'
add('xml_deeply_nested.bin', frame(deep), 105)
add('xml_no_type.bin', frame(b'<header><version>1</version></header>'), 108)
add('xml_empty_header.bin', frame(b'<header></header>'), 106)
add('xml_not_xml.bin', frame(b'\xff\xfe\x00\x01garbage'), 106)
add('xml_unknown_type.bin', frame(b'<header><type>nosuch</type><version>1</version></header>'), 107)
add('xml_no_version.bin', frame(b'<header><type>success</type></header>'), 106)
add('xml_version_three.bin', frame(b'<header><type>iai</type><envVersion>3</envVersion></header>'), 116)
add('hello_format_before_entry.bin',
    frame(b'<header><type>hello</type><version>1</version><formatAttrName>x</formatAttrName></header>'), 110)

with open('corpus.txt', 'w') as f:
    f.write('# file<TAB>error code the reader answers (0: it waits for more bytes)\n')
    for name, code in rows:
        f.write('%s\t%d\n' % (name, code))
