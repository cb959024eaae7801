#!/usr/bin/env python3
"""The Python peer of the UUID tests: seeded cases and what Python's uuid module makes of them,
one line each, fields split at tabs.

  cry_uuid_peer.py text COUNT SEED   16 bytes (hex), the lower-case text, the upper-case text
  cry_uuid_peer.py name COUNT SEED   for each namespace (dns, url, oid, x500) COUNT names:
                                     namespace, name (UTF-8, hex), uuid5 text
  cry_uuid_peer.py flags             each of the 32 flag words of the text form, and the DNS
                                     namespace written with it
"""
import random
import sys
import uuid

NAMESPACES = [('dns', uuid.NAMESPACE_DNS), ('url', uuid.NAMESPACE_URL),
              ('oid', uuid.NAMESPACE_OID), ('x500', uuid.NAMESPACE_X500)]

UPPERCASE, LOW_LINE, CURLY_BRACKET, APOSTROPHE, QUOTATION_MARK = 1, 2, 4, 8, 16


def text_cases(count, rng):
    for _ in range(count):
        value = uuid.UUID(bytes=bytes(rng.getrandbits(8) for _ in range(16)))
        print(value.bytes.hex(), str(value), str(value).upper(), sep='\t')


def random_name(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz0123456789.-') for _ in range(rng.randrange(1, 40)))
    if kind == 1:
        return ''
    # Any code point but the surrogates, which have no UTF-8 form.
    chars = []
    for _ in range(rng.randrange(1, 30)):
        cp = rng.randrange(0x110000) if kind == 2 else rng.randrange(0x20, 0x800)
        chars.append(chr(cp if not 0xD800 <= cp <= 0xDFFF else 0xFFFD))
    return ''.join(chars)


def name_cases(count, rng):
    for label, namespace in NAMESPACES:
        for _ in range(count):
            name = random_name(rng)
            print(label, name.encode('utf-8').hex(), str(uuid.uuid5(namespace, name)), sep='\t')


def flag_text(value, flags):
    text = str(value)
    if flags & UPPERCASE:
        text = text.upper()
    if flags & LOW_LINE:
        text = text.replace('-', '_')
    for flag, opening, closing in ((CURLY_BRACKET, '{', '}'), (APOSTROPHE, "'", "'"),
                                   (QUOTATION_MARK, '"', '"')):
        if flags & flag:
            text = opening + text + closing
    return text


def main():
    mode = sys.argv[1]
    if mode == 'text':
        text_cases(int(sys.argv[2]), random.Random(int(sys.argv[3])))
    elif mode == 'name':
        name_cases(int(sys.argv[2]), random.Random(int(sys.argv[3])))
    elif mode == 'flags':
        for flags in range(32):
            print(flags, flag_text(uuid.NAMESPACE_DNS, flags), sep='\t')
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
