#!/usr/bin/env python3
"""The Python peer of the cry tests: seeded cases and what they should give, one line each,
fields split at tabs.

  cry_peer.py pem COUNT SEED    texts with PEM blocks among comments, blank lines, white space,
                                every newline form, bad labels and Base64, non-ASCII, stray text:
                                text (UTF-8, hex), then for its bytes and for its string the
                                single block and the vector of blocks (see result())
  cry_peer.py hash COUNT SEED   algorithm, data (hex), how it is fed, two numbers, digest (hex)
  cry_peer.py hmac              algorithm, key (hex), data (hex), MAC (hex) for every algorithm
                                and keys of 0, 1, block size and 200 bytes
  cry_peer.py ecdsa COUNT SEED  curve value, raw signature r || s (hex), its DER form (hex), from
                                the cryptography package (Debian's python3): seeded r and s of
                                every length up to the curve's width
"""
import base64
import binascii
import hashlib
import hmac
import random
import re
import sys

ALGORITHMS = ['md5', 'sha1', 'sha224', 'sha256', 'sha384', 'sha512',
              'sha3_224', 'sha3_256', 'sha3_384', 'sha3_512']
BLOCK_BYTES = [64, 64, 64, 64, 128, 128, 144, 136, 104, 72]

# The Unicode White_Space property (what the system's trim removes).
WHITE_SPACE = ''.join(map(chr, [0x9, 0xA, 0xB, 0xC, 0xD, 0x20, 0x85, 0xA0, 0x1680, *range(0x2000, 0x200B),
                                0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))
ASCII_NEWLINES = re.compile('\r\n|[\n\r\x0b\x0c]')
ALL_NEWLINES = re.compile('\r\n|[\n\r\x0b\x0c\x85\u2028\u2029]')


def label_ok(label):
    prev_sep = True
    for ch in label:
        if ch in '- ':
            if prev_sep:
                return False
            prev_sep = True
        elif 0x21 <= ord(ch) <= 0x7E:
            prev_sep = False
        else:
            return False
    return label == '' or not prev_sep


def base64_strict(text):
    try:
        data = base64.b64decode(text, validate=True)
    except (binascii.Error, ValueError):
        return None
    return data if base64.b64encode(data).decode() == text else None


def clean(lines):
    out = []
    for line in lines:
        line = line.strip(WHITE_SPACE)
        if line and not line.startswith('#'):
            out.append(line)
    return out


def take(lines, at):
    """(ok, block or None, next index)."""
    if at == len(lines):
        return True, None, at
    if len(lines) - at == 1:
        return False, None, at
    begin = lines[at]
    at += 1
    if not (len(begin) >= 16 and begin.startswith('-----BEGIN ') and begin.endswith('-----')):
        return False, None, at
    label = begin[11:-5]
    if not label_ok(label):
        return False, None, at
    body = ''
    while at < len(lines):
        line = lines[at]
        at += 1
        if len(line) >= 14 and line.startswith('-----END ') and line.endswith('-----'):
            if line[9:-5] != label:
                return False, None, at
            data = base64_strict(body)
            if data is None:
                return False, None, at
            return True, (label, data), at
        body += ''.join(ch if ord(ch) < 0x80 else '?' for ch in line)
    return False, None, at


def block_text(block):
    return block[0].encode().hex() + '/' + block[1].hex()


def decode_single(lines):
    lines = clean(lines)
    ok, block, at = take(lines, 0)
    return block_text(block) if ok and block and at == len(lines) else 'null'


def decode_vector(lines):
    lines = clean(lines)
    blocks, at = [], 0
    while at < len(lines):
        ok, block, at = take(lines, at)
        if not ok:
            return 'null'
        blocks.append(block_text(block))
    return '[' + ','.join(blocks) + ']'


def result(text):
    if any(ord(ch) >= 0x80 for ch in text):
        from_bytes = ['null', 'null']
    else:
        lines = ASCII_NEWLINES.split(text)
        from_bytes = [decode_single(lines), decode_vector(lines)]
    lines = ALL_NEWLINES.split(text)
    return from_bytes + [decode_single(lines), decode_vector(lines)]


def random_label(rng):
    if rng.random() < 0.9:
        return rng.choice(['CERTIFICATE', 'PRIVATE KEY', 'X509 CRL', 'CERTIFICATE REQUEST', '', 'A-B C', 'x',
                           ''.join(rng.choice('ABCXYZ019:,.!~') for _ in range(rng.randint(1, 12)))])
    return rng.choice(['TWO  SPACES', '-LEADING', 'TRAILING ', 'DOUBLE--HYPHEN', 'NON\u00e9ASCII', 'TAB\tIN'])


def block_lines(rng):
    label = random_label(rng)
    data = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 2, 3, 16, 48, 49, rng.randint(0, 120)])))
    body = base64.b64encode(data).decode()
    fault = rng.random()
    if fault < 0.02 and body:
        i = rng.randrange(len(body))
        body = body[:i] + rng.choice('!*-_ \u00e9') + body[i + 1:]
    elif fault < 0.03:
        body = body.rstrip('=')
    elif fault < 0.04 and body:
        body = body[:-1]
    width = rng.choice([64, 64, 76, 4, 1, 7, max(1, len(body))])
    lines = ['-----BEGIN %s-----' % label]
    lines += [body[i:i + width] for i in range(0, len(body), width)] or ([''] if rng.random() < 0.5 else [])
    end_label = label
    fault = rng.random()
    if fault < 0.01:
        end_label = random_label(rng)
    end = '-----END %s-----' % end_label
    if fault > 0.99:
        end = rng.choice(['-----END %s----' % label, '', '-----BEGIN %s-----' % label])
    lines.append(end)
    return lines


def noise_line(rng):
    if rng.random() < 0.05:
        return rng.choice(['Subject: CN=stray text', '#\u00e9 non-ASCII comment', '\u00a0'])
    return rng.choice(['', '', '#', '# comment', '   # indented comment', '  ', '\t'])


def pad(rng, line):
    def ws():
        if rng.random() < 0.01:
            return rng.choice(['\u00a0', '\u3000'])
        return rng.choice(['', '', '', ' ', '\t', '  \t'])
    return ws() + line + ws()


def random_text(rng):
    lines = []
    for _ in range(rng.choice([0, 1, 1, 1, 2, 3])):
        for _ in range(rng.choice([0, 0, 1, 2])):
            lines.append(noise_line(rng))
        for line in block_lines(rng):
            lines.append(pad(rng, line))
            if rng.random() < 0.05:
                lines.append(noise_line(rng))
    for _ in range(rng.choice([0, 0, 1])):
        lines.append(noise_line(rng))
    newlines = ['\n', '\r\n', '\r', '\x0b', '\x0c', '\x85', '\u2028', '\u2029']
    weights = [400, 400, 100, 20, 20, 1, 1, 1]
    text = ''
    for line in lines:
        text += line + rng.choices(newlines, weights)[0]
    if text and rng.random() < 0.3:
        text = text[:-1]
    return text


def pem(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        text = random_text(rng)
        print('\t'.join([text.encode('utf-8').hex()] + result(text)))


def hash_cases(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        alg = rng.randrange(len(ALGORITHMS))
        data = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 55, 56, 64, 127, 200, rng.randint(0, 1000)])))
        how = rng.choice(['split', 'innerouter', 'chunks', 'bytes'])
        a = rng.randint(0, len(data))
        b = rng.randint(0, len(data) - a)
        fed = data
        if how == 'innerouter':
            fed = data[a:a + b] + data[:a] + data[a + b:]
        elif how == 'chunks':
            a = rng.randint(1, 70)
        print('\t'.join([str(alg), data.hex(), how, str(a), str(b), hashlib.new(ALGORITHMS[alg], fed).hexdigest()]))


def hmac_cases():
    rng = random.Random(7)
    for alg, name in enumerate(ALGORITHMS):
        for key_length in [0, 1, BLOCK_BYTES[alg], 200]:
            key = bytes(rng.randrange(256) for _ in range(key_length))
            for data_length in [0, 3, 1000]:
                data = bytes(rng.randrange(256) for _ in range(data_length))
                print('\t'.join([str(alg), key.hex(), data.hex(), hmac.new(key, data, name).hexdigest()]))


# Curve value: width of r and of s in bytes (prime256v1, secp384r1, secp521r1).
ECDSA_WIDTHS = {19: 32, 11: 48, 12: 66}


def ecdsa_cases(count, seed):
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
    rng = random.Random(seed)
    for _ in range(count):
        curve = rng.choice(sorted(ECDSA_WIDTHS))
        width = ECDSA_WIDTHS[curve]
        # Numbers of every length, so that leading zero bytes are common.
        r, s = (rng.getrandbits(8 * rng.choice([width, width, width - 1, rng.randint(0, width)])) for _ in range(2))
        der = encode_dss_signature(r, s)
        assert decode_dss_signature(der) == (r, s)
        raw = r.to_bytes(width, 'big') + s.to_bytes(width, 'big')
        print('\t'.join([str(curve), raw.hex(), der.hex()]))


if __name__ == '__main__':
    mode = sys.argv[1]
    if mode == 'pem':
        pem(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == 'hash':
        hash_cases(int(sys.argv[2]), int(sys.argv[3]))
    elif mode == 'hmac':
        hmac_cases()
    elif mode == 'ecdsa':
        ecdsa_cases(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit('unknown mode ' + mode)
