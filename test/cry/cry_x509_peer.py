#!/usr/bin/env python3
"""The Python peer of the X.509 decoding tests: seeded cases and what they should give, one line
each, fields split at tabs (run with Debian's python3, which has python3-cryptography).

  cry_x509_peer.py names COUNT SEED     DER of a subject name (hex), the text the openssl command
                                        prints with the name options of the decoder (UTF-8, hex),
                                        one command for all names
  cry_x509_peer.py times COUNT SEED     ASN.1 type (23, 24), the bytes (hex), the fields the model
                                        reads ("Y M D h m s") or "null"
  cry_x509_peer.py strings COUNT SEED   ASN.1 type, the bytes (hex), the text Python's codecs read
                                        (UTF-8, hex) or "null"
  cry_x509_peer.py serials              certificate (DER, hex), its serial number in decimal
  cry_x509_peer.py flags                certificate (DER, hex), key usage, extended key usage and
                                        Netscape type words as python3-cryptography sees them
"""
import datetime
import os
import random
import subprocess
import sys
import tempfile
import warnings

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

# The decoder's flag word, 1180443, as name options. The command's "dump_unknown" is another flag
# (XN_FLAG_DUMP_UNKNOWN_FIELDS: attributes of unknown OIDs as hex DER); the word's
# ASN1_STRFLGS_DUMP_UNKNOWN (strings of non-string types as hex) is "dump_nostr".
NAME_OPT = 'esc_2253,esc_ctrl,use_quote,utf8,dump_nostr,dump_der,sep_comma_plus_space,dn_rev'
STRING_TYPES = [_ASN1Type.UTF8String, _ASN1Type.PrintableString, _ASN1Type.T61String,
                _ASN1Type.IA5String, _ASN1Type.BMPString]
OIDS = [NameOID.COMMON_NAME, NameOID.ORGANIZATION_NAME, NameOID.ORGANIZATIONAL_UNIT_NAME,
        NameOID.LOCALITY_NAME, NameOID.DOMAIN_COMPONENT, NameOID.EMAIL_ADDRESS, NameOID.SERIAL_NUMBER,
        x509.ObjectIdentifier('1.2.3.4.5'), x509.ObjectIdentifier('2.999.17'),
        x509.ObjectIdentifier('1.3.6.1.4.1.55555.1.2')]
PIECES = [',', '+', '"', '\\', '<', '>', ';', '#', '=', ' ', '  ', '\n', '\t', '\x00', '\x1b[', '\x7f',
          '\x85', '\x9f', 'é', 'ß', '€', '中文', 'ü', 'abc', 'Zentrum', '0', 'x-y', '.']


def key():
    return ec.generate_private_key(ec.SECP256R1())


def self_signed(subject, k, number):
    """A certificate that is its own issuer; names compare case- and space-blind, so the key
    identifiers, its number, tell it from any other."""
    now = datetime.datetime(2024, 1, 1)
    ident = number.to_bytes(4, 'big')
    return (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(k.public_key())
            .not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1)).serial_number(1)
            .add_extension(x509.SubjectKeyIdentifier(ident), False)
            .add_extension(x509.AuthorityKeyIdentifier(ident, None, None), False)
            .sign(k, hashes.SHA256()))


def value(rng, string_type):
    text = ''.join(rng.choice(PIECES) for _ in range(rng.randint(1, 5)))
    if rng.random() < 0.3:
        text = rng.choice([' ', '#', '  ']) + text + rng.choice([' ', '', '  '])
    if string_type in (_ASN1Type.PrintableString, _ASN1Type.IA5String):
        text = ''.join(c for c in text if ord(c) < 0x80) or 'p'
    if string_type == _ASN1Type.BMPString:
        text = ''.join(c for c in text if ord(c) < 0x10000)
    return text


def openssl_subjects(certs):
    """The subjects as the openssl command prints them, from one run over all the certificates:
    `openssl verify -show_chain` prints each name with X509_NAME_print_ex and -nameopt, as
    `openssl x509 -subject` does, once each self-signed certificate is its own trust anchor."""
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i, cert in enumerate(certs):
            files.append(os.path.join(tmp, '%d.pem' % i))
            with open(files[-1], 'wb') as f:
                f.write(cert.public_bytes(serialization.Encoding.PEM))
        anchors = os.path.join(tmp, 'anchors.pem')
        with open(anchors, 'wb') as f:
            f.write(b''.join(cert.public_bytes(serialization.Encoding.PEM) for cert in certs))
        run = subprocess.run(['openssl', 'verify', '-no-CApath', '-no-CAstore', '-CAfile', anchors, '-no_check_time',
                              '-show_chain', '-nameopt', NAME_OPT, *files], capture_output=True)
    assert run.returncode == 0, run.stderr.decode(errors='replace')
    out = run.stdout
    # Escaped controls leave no line feed in a name: three lines a certificate.
    lines = out.split(b'\n')
    assert len(lines) == 3 * len(certs) + 1 and lines[-1] == b'', out[-200:]
    texts = []
    for i, path in enumerate(files):
        ok, chain, depth = lines[3 * i:3 * i + 3]
        assert ok == path.encode() + b': OK' and chain == b'Chain:' and depth.startswith(b'depth=0: '), (ok, chain, depth)
        texts.append(depth[len(b'depth=0: '):])
    return texts


def names(count, seed):
    rng = random.Random(seed)
    k = key()
    subjects = []
    for i in range(count):
        rdns = []
        for _ in range(0 if i == 0 else rng.randint(1, 4)):
            attrs = []
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                string_type = rng.choice(STRING_TYPES)
                attrs.append(x509.NameAttribute(rng.choice(OIDS), value(rng, string_type), string_type))
            if rng.random() < 0.1:
                attrs.append(x509.NameAttribute(NameOID.COUNTRY_NAME, 'DE', _ASN1Type.PrintableString))
            rdns.append(x509.RelativeDistinguishedName(attrs))
        subjects.append(x509.Name(rdns))
    certs = [self_signed(subject, k, i) for i, subject in enumerate(subjects)]
    for subject, text in zip(subjects, openssl_subjects(certs)):
        print(subject.public_bytes().hex(), text.hex(), sep='\t')


def days_in(year, month):
    if month == 2:
        return 29 if year % 4 == 0 and (year % 100 != 0 or year % 400 == 0) else 28
    return [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]


def time_model(asn1_type, data):
    """The decoder: fixed digits, UTC only, seconds 0..61, a day that exists."""
    try:
        text = data.decode('ascii')
    except UnicodeDecodeError:
        return None
    gen = asn1_type == 24
    if len(text) < (15 if gen else 13):
        return None

    def two(at):
        part = text[at:at + 2]
        return int(part) if len(part) == 2 and all('0' <= c <= '9' for c in part) else None

    if gen:
        part = text[:4]
        if not all('0' <= c <= '9' for c in part):
            return None
        year, at = int(part), 4
    else:
        yy = two(0)
        if yy is None:
            return None
        year, at = (2000 + yy if yy < 50 else 1900 + yy), 2
    fields = [two(at + 2 * i) for i in range(5)]
    if None in fields:
        return None
    month, day, hour, minute, second = fields
    if not (1 <= month <= 12 and 1 <= day <= days_in(year, month) and hour <= 23 and minute <= 59
            and second <= 61):
        return None
    rest = text[at + 10:]
    if gen and rest.startswith('.'):
        digits = len(rest) - len(rest[1:].lstrip('0123456789')) - 1
        if digits == 0:
            return None
        rest = rest[1 + digits:]
    return (year, month, day, hour, minute, second) if rest == 'Z' else None


def times(count, seed):
    rng = random.Random(seed)
    for _ in range(count):
        gen = rng.random() < 0.5
        year = '%04d' % rng.choice([0, 1949, 1950, 1999, 2000, 2024, 2049, 2050, 2100, 2400, 9999]) if gen \
            else '%02d' % rng.choice([0, 24, 49, 50, 99])
        fields = [rng.choice(['01', '02', '12', '13', '00', '1a']), rng.choice(['01', '28', '29', '30', '31', '32', '00']),
                  rng.choice(['00', '23', '24']), rng.choice(['00', '59', '60']), rng.choice(['00', '59', '60', '61', '62'])]
        if rng.random() < 0.7:
            fields = ['%02d' % rng.randint(1, 12), '%02d' % rng.randint(1, 31), '%02d' % rng.randint(0, 23),
                      '%02d' % rng.randint(0, 59), '%02d' % rng.randint(0, 59)]
        body = year + ''.join(fields)
        shape = rng.random()
        if shape < 0.05:
            body = body[:-2]  # no seconds
        elif shape < 0.1:
            body = body[:rng.randint(0, len(body))]
        tail = rng.choice(['Z'] * 8 + ['', 'Z ', 'ZZ', '+0100', '-0530', 'z', '.5Z', '.123Z', '.Z', '.12', 'Z\x00',
                                       '\xe9Z'])
        data = (body + tail).encode('latin-1')
        if rng.random() < 0.03:
            data = bytearray(data)
            if data:
                data[rng.randrange(len(data))] = rng.randrange(256)
            data = bytes(data)
        model = time_model(24 if gen else 23, data)
        print(24 if gen else 23, data.hex(), 'null' if model is None else ' '.join(map(str, model)), sep='\t')


STRING_CODECS = {12: 'utf-8', 19: 'latin-1', 20: 'latin-1', 22: 'latin-1', 30: 'utf-16-be', 28: 'utf-32-be'}


def strings(count, seed):
    rng = random.Random(seed)
    chars = ['a', 'Z', ' ', '\x00', '\n', '\x7f', '\x80', 'é', 'ÿ', '€', '中', '\ufffd', '\U0001f600', '\uffff']
    for _ in range(count):
        asn1_type = rng.choice(list(STRING_CODECS))
        text = ''.join(rng.choice(chars) for _ in range(rng.randint(0, 6)))
        codec = STRING_CODECS[asn1_type]
        if codec == 'latin-1':
            data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 6)))
        elif codec == 'utf-16-be':
            data = ''.join(c for c in text if ord(c) < 0x10000).encode(codec)
        else:
            data = text.encode(codec)
        if rng.random() < 0.15 and codec != 'latin-1':
            data = data + bytes([rng.choice([0x80, 0xc3, 0xff, 0x00])])  # broken tail
        try:
            expect = data.decode(codec)
        except UnicodeDecodeError:
            expect = None
        if expect is not None and asn1_type == 28 and any(ord(c) > 0x10ffff for c in expect):
            expect = None
        print(asn1_type, data.hex(), 'null' if not expect else expect.encode('utf-8').hex(), sep='\t')


def openssl_cert(tmp, *args):
    keyfile = os.path.join(tmp, 'k.pem')
    if not os.path.exists(keyfile):
        subprocess.run(['openssl', 'ecparam', '-name', 'prime256v1', '-genkey', '-noout', '-out', keyfile],
                       check=True)
    out = subprocess.run(['openssl', 'req', '-x509', '-new', '-key', keyfile, '-subj', '/CN=peer', '-days', '1',
                          '-outform', 'DER', *args], capture_output=True, check=True).stdout
    return x509.load_der_x509_certificate(out)


def serials():
    with tempfile.TemporaryDirectory() as tmp:
        for serial in [0, 1, 127, 128, 255, 256, -1, -5, -128, -129, (1 << 159) - 1, (1 << 152) + 12345, -(1 << 158)]:
            cert = openssl_cert(tmp, '-set_serial', str(serial))
            print(cert.public_bytes(serialization.Encoding.DER).hex(), cert.serial_number, sep='\t')


KEY_USAGES = ['digitalSignature', 'nonRepudiation', 'keyEncipherment', 'dataEncipherment', 'keyAgreement',
              'keyCertSign', 'cRLSign', 'encipherOnly', 'decipherOnly']
KU_ATTRS = ['digital_signature', 'content_commitment', 'key_encipherment', 'data_encipherment', 'key_agreement',
            'key_cert_sign', 'crl_sign', 'encipher_only', 'decipher_only']
PURPOSES = ['serverAuth', 'clientAuth', 'emailProtection', 'codeSigning', 'OCSPSigning', 'timeStamping',
            '1.3.6.1.5.5.7.3.10', 'anyExtendedKeyUsage', 'msSGC', 'nsSGC']
PURPOSE_OIDS = [ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH, ExtendedKeyUsageOID.EMAIL_PROTECTION,
                ExtendedKeyUsageOID.CODE_SIGNING, ExtendedKeyUsageOID.OCSP_SIGNING, ExtendedKeyUsageOID.TIME_STAMPING,
                x509.ObjectIdentifier('1.3.6.1.5.5.7.3.10'), x509.ObjectIdentifier('2.5.29.37.0'),
                x509.ObjectIdentifier('1.3.6.1.4.1.311.10.3.3'), x509.ObjectIdentifier('2.16.840.1.113730.4.1')]
NS_TYPES = ['client', 'server', 'email', 'objsign', 'reserved', 'sslCA', 'emailCA', 'objCA']
NS_BITS = [0, 1, 2, 3, 5, 6, 7]  # flag i is bit NS_BITS[i]; bit 4 is reserved


def flag_words(cert):
    ku = eku = ns = 0
    for ext in cert.extensions:
        if isinstance(ext.value, x509.KeyUsage):
            for i, attr in enumerate(KU_ATTRS):
                if attr.endswith('_only') and not ext.value.key_agreement:
                    continue  # undefined without key agreement
                ku |= (1 << i) if getattr(ext.value, attr) else 0
        elif isinstance(ext.value, x509.ExtendedKeyUsage):
            for oid in ext.value:
                if oid in PURPOSE_OIDS:
                    eku |= 1 << PURPOSE_OIDS.index(oid)
        elif ext.oid.dotted_string == '2.16.840.1.113730.1.1':
            raw = ext.value.value  # BIT STRING: tag, length, unused bits, bytes
            assert raw[0] == 3
            bits = int.from_bytes(raw[3:], 'big') if len(raw) > 3 else 0
            width = 8 * (len(raw) - 3)
            for i, bit in enumerate(NS_BITS):
                if bit < width and bits >> (width - 1 - bit) & 1:
                    ns |= 1 << i
    return ku, eku, ns


def flags():
    # python3-cryptography reads encipherOnly and decipherOnly only beside keyAgreement.
    cases = [['keyUsage=' + ('keyAgreement,' + u if u.endswith('Only') else u)] for u in KEY_USAGES]
    cases += [['keyUsage=' + ','.join(KEY_USAGES)]]
    cases += [['extendedKeyUsage=' + p] for p in PURPOSES] + [['extendedKeyUsage=' + ','.join(PURPOSES)]]
    cases += [['nsCertType=' + t] for t in NS_TYPES if t != 'reserved']
    cases += [['nsCertType=' + ','.join(t for t in NS_TYPES if t != 'reserved')]]
    cases += [['keyUsage=' + ','.join(KEY_USAGES), 'extendedKeyUsage=' + ','.join(PURPOSES),
               'nsCertType=' + ','.join(t for t in NS_TYPES if t != 'reserved')]]
    with tempfile.TemporaryDirectory() as tmp:
        for case in cases:
            args = []
            for ext in case:
                args += ['-addext', ext]
            cert = openssl_cert(tmp, *args)
            print(cert.public_bytes(serialization.Encoding.DER).hex(), *flag_words(cert), sep='\t')


def main():
    warnings.simplefilter('ignore')  # negative serials are read with a warning
    mode = sys.argv[1]
    if mode in ('names', 'times', 'strings'):
        globals()[mode](int(sys.argv[2]), int(sys.argv[3]))
    else:
        globals()[mode]()


if __name__ == '__main__':
    main()
