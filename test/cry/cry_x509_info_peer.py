#!/usr/bin/env python3
"""The Python peer of the certificate information tests: seeded certificates that
python3-cryptography makes and the fields a model reads from its parse of them, one line each,
fields split at tabs (run with Debian's python3).

  cry_x509_info_peer.py certs COUNT SEED

Fields: the certificate (DER, hex); subject and issuer as `openssl x509` prints them with the
decoder's name options (UTF-8, hex); the serial number in decimal; notBefore and notAfter as time
text; the basic constraints ("-" when absent, else "ca" 0 or 1 and ":pathlen" when it fits 63
bits); the key usage, extended key usage and Netscape type flag names joined by "|" ("-" when
absent); the SANs ("-" when absent, else D:<name hex> for a DNS name in Unicode, case-folded, and
I:<address> for an IP address, joined by "|"; e-mail and URI names are not read).
"""
import calendar
import concurrent.futures
import datetime
import encodings.idna
import ipaddress
import os
import random
import subprocess
import sys
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from cryptography import x509  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec  # noqa: E402

import cry_x509_peer as peer  # noqa: E402

KEY_USAGE_NAMES = ['DIGITAL_SIGNATURE', 'NON_REPUDIATION', 'KEY_ENCIPHERMENT', 'DATA_ENCIPHERMENT', 'KEY_AGREEMENT',
                   'KEY_CERT_SIGN', 'CRL_SIGN', 'ENCIPHER_ONLY', 'DECIPHER_ONLY']
EKU_NAMES = ['SSL_SERVER', 'SSL_CLIENT', 'SMIME', 'CODE_SIGN', 'OCSP_SIGN', 'TIMESTAMP', 'DVCS', 'ANYEKU', 'MS_SGC',
             'NS_SGC']
NS_NAMES = ['SSL_CLIENT', 'SSL_SERVER', 'SMIME', 'OBJSIGN', 'SSL_CA', 'SMIME_CA', 'OBJSIGN_CA']
UNKNOWN_PURPOSES = [x509.ObjectIdentifier('1.3.6.1.4.1.55555.7.' + str(i)) for i in range(3)] + \
    [x509.ObjectIdentifier('1.3.6.1.5.5.7.3.99')]
NS_OID = x509.ObjectIdentifier('2.16.840.1.113730.1.1')
UNICODE_LABELS = ['bücher', 'münchen', 'café', 'δοκιμή', 'пример', 'ñandú', '例え', 'zürich']
NAME_POOL = 60
START = datetime.datetime(1950, 1, 1)
END = datetime.datetime(2200, 12, 31, 23, 59, 59)


def flag_text(prefix, names, word):
    return '|'.join(prefix + name for i, name in enumerate(names) if word >> i & 1)


def ascii_label(rng):
    alphabet = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'
    label = ''.join(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))
    if len(label) > 2 and rng.random() < 0.2:
        label = label[0] + '-' + label[2:]
    return label


def dns_name(rng):
    labels = []
    for _ in range(rng.randint(2, 4)):
        if rng.random() < 0.25:
            label = encodings.idna.ToASCII(rng.choice(UNICODE_LABELS)).decode('ascii')
            labels.append(label.upper() if rng.random() < 0.2 else label)
        else:
            labels.append(ascii_label(rng))
    if rng.random() < 0.2:
        labels.insert(0, '*')
    return '.'.join(labels)


def dns_model(name):
    """The name in Unicode, label by label as encodings.idna reads it, case-folded."""
    return '.'.join(label if label == '*' else encodings.idna.ToUnicode(label.casefold()).casefold()
                    for label in name.split('.'))


def random_time(rng):
    span = int((END - START).total_seconds())
    return START + datetime.timedelta(seconds=rng.randint(0, span))


def time_text(t):
    return 'UTC %d-%02d-%02d %02d:%02d:%02d (%s)' % (t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                     calendar.day_name[t.weekday()])


def ns_der(bits):
    """A DER BIT STRING with the bits set, trailing zero bits dropped."""
    if not bits:
        return b'\x03\x01\x00'
    width = max(bits) + 1
    count = (width + 7) // 8
    value = 0
    for bit in bits:
        value |= 1 << (count * 8 - 1 - bit)
    return bytes([3, count + 1, count * 8 - width]) + value.to_bytes(count, 'big')


def random_name(rng):
    rdns = []
    for _ in range(rng.randint(0, 3)):
        string_type = rng.choice(peer.STRING_TYPES)
        rdns.append(x509.RelativeDistinguishedName(
            [x509.NameAttribute(rng.choice(peer.OIDS), peer.value(rng, string_type), string_type)]))
    return x509.Name(rdns)


def random_builder(rng, key, names):
    not_before, not_after = sorted([random_time(rng), random_time(rng)])
    bits = rng.randint(1, 159)
    b = (x509.CertificateBuilder().subject_name(rng.choice(names)).issuer_name(rng.choice(names))
         .public_key(key.public_key()).not_valid_before(not_before).not_valid_after(not_after)
         .serial_number(rng.randint(1 << (bits - 1), (1 << bits) - 1)))
    if rng.random() < 0.6:
        ca = rng.random() < 0.6
        pathlen = rng.choice([None, 0, 1, 2, rng.randint(3, 2**63 - 1), 2**63 - 1, 2**63]) if ca else None
        b = b.add_extension(x509.BasicConstraints(ca, pathlen), rng.random() < 0.5)
    if rng.random() < 0.6:
        usage = {attr: rng.random() < 0.4 for attr in peer.KU_ATTRS}
        if not usage['key_agreement']:
            usage['encipher_only'] = usage['decipher_only'] = False
        b = b.add_extension(x509.KeyUsage(**usage), rng.random() < 0.5)
    if rng.random() < 0.6:
        purposes = rng.sample(peer.PURPOSE_OIDS, rng.randint(0, 4)) + rng.sample(UNKNOWN_PURPOSES, rng.randint(0, 2))
        rng.shuffle(purposes)
        b = b.add_extension(x509.ExtendedKeyUsage(purposes or [UNKNOWN_PURPOSES[0]]), False)
    if rng.random() < 0.4:
        bits = [bit for bit in range(8) if rng.random() < 0.3]
        b = b.add_extension(x509.UnrecognizedExtension(NS_OID, ns_der(bits)), False)
    if rng.random() < 0.7:
        names = []
        for _ in range(rng.randint(1, 6)):
            kind = rng.random()
            if kind < 0.5:
                names.append(x509.DNSName(dns_name(rng)))
            elif kind < 0.65:
                names.append(x509.IPAddress(ipaddress.IPv4Address(rng.getrandbits(32))))
            elif kind < 0.8:
                names.append(x509.IPAddress(ipaddress.IPv6Address(rng.getrandbits(128))))
            elif kind < 0.9:
                names.append(x509.RFC822Name(ascii_label(rng) + '@' + dns_name(rng).lstrip('*.')))
            else:
                names.append(x509.UniformResourceIdentifier('https://' + dns_name(rng).lstrip('*.') + '/x'))
        b = b.add_extension(x509.SubjectAlternativeName(names), False)
    return b


def model(cert):
    fields = [str(cert.serial_number), time_text(cert.not_valid_before), time_text(cert.not_valid_after)]
    ku, eku, ns = peer.flag_words(cert)
    oids = {ext.oid.dotted_string: ext.value for ext in cert.extensions}
    bc = oids.get('2.5.29.19')
    if bc is None:
        fields.append('-')
    else:
        fields.append(str(int(bc.ca)) + (':%d' % bc.path_length if bc.path_length is not None
                                          and bc.path_length < 2**63 else ''))
    fields.append(flag_text('CRY_X509_KEY_USAGE_', KEY_USAGE_NAMES, ku) if '2.5.29.15' in oids else '-')
    fields.append(flag_text('CRY_X509_EXTENDED_KEY_USAGE_', EKU_NAMES, eku) if '2.5.29.37' in oids else '-')
    fields.append(flag_text('CRY_X509_NETSCAPE_CERT_TYPE_', NS_NAMES, ns) if NS_OID.dotted_string in oids else '-')
    san = oids.get('2.5.29.17')
    if san is None:
        fields.append('-')
    else:
        parts = []
        for name in san:
            if isinstance(name, x509.DNSName):
                parts.append('D:' + dns_model(name.value).encode('utf-8').hex())
            elif isinstance(name, x509.IPAddress):
                parts.append('I:' + str(name.value))
        fields.append('|'.join(parts))
    return fields


def openssl_names(cert):
    pem = cert.public_bytes(serialization.Encoding.PEM)
    out = subprocess.run(['openssl', 'x509', '-noout', '-subject', '-issuer', '-nameopt', peer.NAME_OPT], input=pem,
                         capture_output=True, check=True).stdout
    subject, issuer, rest = out.split(b'\n')
    assert subject.startswith(b'subject=') and issuer.startswith(b'issuer=') and rest == b'', out
    return subject[len('subject='):], issuer[len('issuer='):]


def certs(count, seed):
    rng = random.Random(seed)
    key = ec.generate_private_key(ec.SECP256R1())
    # The openssl command's start-up is what this takes: it prints a pool of names, two a run, and
    # the certificates draw their subjects and issuers from the pool.
    names = [random_name(rng) for _ in range(NAME_POOL)]
    pairs = [x509.CertificateBuilder().subject_name(names[i]).issuer_name(names[i + 1]).public_key(key.public_key())
             .not_valid_before(START).not_valid_after(END).serial_number(1).sign(key, hashes.SHA256())
             for i in range(0, NAME_POOL, 2)]
    texts = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for i, (subject, issuer) in zip(range(0, NAME_POOL, 2), pool.map(openssl_names, pairs)):
            texts[names[i].public_bytes()], texts[names[i + 1].public_bytes()] = subject, issuer
    for _ in range(count):
        cert = random_builder(rng, key, names).sign(key, hashes.SHA256())
        print(cert.public_bytes(serialization.Encoding.DER).hex(), texts[cert.subject.public_bytes()].hex(),
              texts[cert.issuer.public_bytes()].hex(), *model(cert), sep='\t')


def main():
    warnings.simplefilter('ignore')  # naive datetimes are read with a warning
    if sys.argv[1] == 'certs':
        certs(int(sys.argv[2]), int(sys.argv[3]))
    else:
        sys.exit('unknown mode ' + sys.argv[1])


if __name__ == '__main__':
    main()
