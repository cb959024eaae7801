#!/usr/bin/env python3
"""The Python peer of the TN authorization list tests, on pyasn1's RFC 8226 module. An entry is
written S:<code hex>, R:<number hex>:<count> or O:<number hex> (the IA5String's bytes), entries
joined by "|"; "-" stands for a value pyasn1 refuses. Fields of a line are split at tabs.

  cry_x509_tn_peer.py valid COUNT SEED     seeded valid lists of 1 to 50 entries, each in a
                                           certificate made with python3-cryptography: the list's
                                           DER (hex), the certificate's DER (hex), the entries
  cry_x509_tn_peer.py mutants COUNT SEED   valid lists with bytes flipped, cut or added, five
                                           mutants of each list: the DER (hex), and what pyasn1
                                           decodes from it with twins of the types that check no
                                           constraint
"""
import datetime
import random
import sys

from pyasn1.codec.ber import decoder as ber_decoder
from pyasn1.codec.der import encoder as der_encoder
from pyasn1.error import PyAsn1Error
from pyasn1.type import char, namedtype, tag, univ
from pyasn1_modules import rfc8226

DIGITS = '0123456789#*'
MUTANTS_PER_LIST = 5


class RawIA5(univ.OctetString):
    """An IA5String read as its bytes, any length, any byte."""
    tagSet = char.IA5String.tagSet


class FreeRange(univ.Sequence):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('start', RawIA5()),
        namedtype.NamedType('count', univ.Integer()))


class FreeEntry(univ.Choice):
    componentType = namedtype.NamedTypes(
        namedtype.NamedType('spc', RawIA5().subtype(
            explicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatSimple, 0))),
        namedtype.NamedType('range', FreeRange().subtype(
            explicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatConstructed, 1))),
        namedtype.NamedType('one', RawIA5().subtype(
            explicitTag=tag.Tag(tag.tagClassContext, tag.tagFormatSimple, 2))))


class FreeList(univ.SequenceOf):
    componentType = FreeEntry()


def number(rng):
    return ''.join(rng.choice(DIGITS) for _ in range(rng.randint(1, 15)))


def valid_list(rng):
    """A list pyasn1 encodes under every constraint of RFC 8226."""
    value = rfc8226.TNAuthorizationList()
    for i in range(rng.randint(1, 50)):
        entry = rfc8226.TNEntry()
        kind = rng.randrange(3)
        if kind == 0:
            code = ''.join(chr(rng.randrange(0x20, 0x7F)) for _ in range(rng.randint(0, 20)))
            entry['spc'] = code
        elif kind == 1:
            entry['range']['start'] = number(rng)
            entry['range']['count'] = rng.choice([2, 100, rng.randint(2, 2**63 - 1)])
        else:
            entry['one'] = number(rng)
        value[i] = entry
    return der_encoder.encode(value)


def entries_text(der):
    """What pyasn1 reads from der, all of it, with the unconstrained twins; '-' where it refuses."""
    try:
        value, rest = ber_decoder.decode(der, asn1Spec=FreeList())
    except (PyAsn1Error, ValueError, TypeError):
        return '-'
    if rest:
        return '-'
    parts = []
    for entry in value:
        name = entry.getName()
        if name == 'spc':
            parts.append('S:' + bytes(entry['spc']).hex())
        elif name == 'one':
            parts.append('O:' + bytes(entry['one']).hex())
        else:
            parts.append('R:%s:%d' % (bytes(entry['range']['start']).hex(), int(entry['range']['count'])))
    return '|'.join(parts)


def certificate(der, key):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.x509.oid import NameOID
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'tn')])
    start = datetime.datetime(2024, 1, 1)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(1).not_valid_before(start).not_valid_after(start + datetime.timedelta(days=1))
            .add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier('1.3.6.1.5.5.7.1.26'), der), False)
            .sign(key, hashes.SHA256()))
    return cert.public_bytes(serialization.Encoding.DER)


def mutate(der, rng):
    data = bytearray(der)
    for _ in range(rng.randint(1, 3)):
        how = rng.randrange(3)
        if how == 0 and data:
            data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
        elif how == 1 and data:
            del data[rng.randrange(len(data)):]
        else:
            at = rng.randrange(len(data) + 1)
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 3)))
    return bytes(data)


def main():
    mode, count, rng = sys.argv[1], int(sys.argv[2]), random.Random(int(sys.argv[3]))
    if mode == 'valid':
        from cryptography.hazmat.primitives.asymmetric import ec
        key = ec.generate_private_key(ec.SECP256R1())
        for _ in range(count):
            der = valid_list(rng)
            print(der.hex(), certificate(der, key).hex(), entries_text(der), sep='\t')
    elif mode == 'mutants':
        # Encoding the valid list is most of the work; each is damaged five ways.
        for i in range(count):
            if i % MUTANTS_PER_LIST == 0:
                base = valid_list(rng)
            der = mutate(base, rng)
            print(der.hex(), entries_text(der), sep='\t')
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
