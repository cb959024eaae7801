#!/usr/bin/env python3
"""The Python peer of the CRL tests (run with Debian's python3, which has python3-cryptography).

  cry_x509_crl_peer.py make DIR SEED   writes two CAs (caA, caB: key and certificate), leaf
                                       certificates of both and their CRLs into DIR as PEM files,
                                       and prints one line per file, fields split at tabs:
      ca    NAME                       a CA certificate (NAME.pem, its key NAME-key.pem)
      cert  NAME CA SERIAL             a leaf (NAME.pem) of the CA, its serial in hex
      crl   NAME CA THIS NEXT SERIALS  a CRL (NAME.pem): issuer CA, thisUpdate and nextUpdate as
                                       "Y M D h m s" ("null" when absent), the listed serials in
                                       hex and list order, "," between ("" when none)
The CRLs: "big" (caA: 10^4 serials over 64 bits with duplicates, descending), "direct-caA" and
"direct-caB" (some leaves of their CA, a serial of the other CA's leaf, an entry with reason
removeFromCRL), "indirect" (caA, an indirect CRL whose entries name caB as certificate issuer
beside its own ones) and "empty" (caB, no entries).
"""
import datetime
import os
import random
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

NOW = datetime.datetime(2026, 1, 2, 3, 4, 5)


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Test PKI'),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)])


def write(directory, file, data):
    with open(os.path.join(directory, file), 'wb') as f:
        f.write(data)


def fields(t):
    return 'null' if t is None else '%d %d %d %d %d %d' % (t.year, t.month, t.day, t.hour, t.minute, t.second)


class Ca:
    def __init__(self, directory, label):
        self.label = label
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.name = name('Test ' + label)
        self.cert = (x509.CertificateBuilder().subject_name(self.name).issuer_name(self.name)
                     .public_key(self.key.public_key()).serial_number(1)
                     .not_valid_before(NOW - datetime.timedelta(days=1))
                     .not_valid_after(NOW + datetime.timedelta(days=3650))
                     .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
                     .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                                  key_encipherment=False, data_encipherment=False,
                                                  key_agreement=False, key_cert_sign=True, crl_sign=True,
                                                  encipher_only=False, decipher_only=False), critical=True)
                     .sign(self.key, hashes.SHA256()))
        write(directory, label + '.pem', self.cert.public_bytes(serialization.Encoding.PEM))
        write(directory, label + '-key.pem', self.key.private_bytes(
            serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
        print('ca\t' + label)

    def leaf(self, directory, label, serial):
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder().subject_name(name(label)).issuer_name(self.name)
                .public_key(key.public_key()).serial_number(serial)
                .not_valid_before(NOW - datetime.timedelta(days=1))
                .not_valid_after(NOW + datetime.timedelta(days=3650))
                .sign(self.key, hashes.SHA256()))
        write(directory, label + '.pem', cert.public_bytes(serialization.Encoding.PEM))
        print('cert\t%s\t%s\t%x' % (label, self.label, serial))

    def crl(self, directory, label, entries, next_update=True, extensions=()):
        builder = (x509.CertificateRevocationListBuilder().issuer_name(self.name)
                   .last_update(NOW - datetime.timedelta(hours=1)))
        if next_update:
            builder = builder.next_update(NOW + datetime.timedelta(days=3000))
        for ext in extensions:
            builder = builder.add_extension(ext, critical=True)
        for serial, entry_extensions in entries:
            revoked = x509.RevokedCertificateBuilder().serial_number(serial).revocation_date(NOW)
            for ext in entry_extensions:
                revoked = revoked.add_extension(ext, critical=isinstance(ext, x509.CertificateIssuer))
            builder = builder.add_revoked_certificate(revoked.build())
        crl = builder.sign(self.key, hashes.SHA256())
        write(directory, label + '.pem', crl.public_bytes(serialization.Encoding.PEM))
        listed = ','.join('%x' % r.serial_number for r in crl)
        print('crl\t%s\t%s\t%s\t%s\t%s' % (label, self.label, fields(crl.last_update),
                                           fields(crl.next_update), listed))


def reason(flag):
    return x509.CRLReason(flag)


def make(directory, seed):
    rng = random.Random(seed)
    ca_a, ca_b = Ca(directory, 'caA'), Ca(directory, 'caB')
    # Leaves: serials 0x1001.. of each CA; 0x2000 exists under both CAs.
    for i in range(4):
        ca_a.leaf(directory, 'leafA%d' % i, 0x1001 + i)
        ca_b.leaf(directory, 'leafB%d' % i, 0x1101 + i)
    ca_a.leaf(directory, 'sharedA', 0x2000)
    ca_b.leaf(directory, 'sharedB', 0x2000)
    big = [rng.randrange(1, 1 << 159) for _ in range(9990)] + [0x1001, 1 << 64, (1 << 64) - 1]
    big += rng.sample(big, 7)  # duplicates
    big.sort(reverse=True)
    ca_a.crl(directory, 'big', [(s, ()) for s in big])
    plain, removed = (), (reason(x509.ReasonFlags.remove_from_crl),)
    ca_a.crl(directory, 'direct-caA', [(0x1001, (reason(x509.ReasonFlags.key_compromise),)), (0x1002, plain),
                                       (0x1103, plain), (0x1003, removed), (0x2000, plain)])
    ca_b.crl(directory, 'direct-caB', [(0x1101, plain), (0x1002, plain), (0x1102, removed)])
    idp = x509.IssuingDistributionPoint(full_name=None, relative_name=None, only_contains_user_certs=False,
                                        only_contains_ca_certs=False, only_some_reasons=None,
                                        indirect_crl=True, only_contains_attribute_certs=False)
    other = (x509.CertificateIssuer([x509.DirectoryName(ca_b.name)]),)
    own = (x509.CertificateIssuer([x509.DirectoryName(ca_a.name)]),)
    # Entries without a certificate issuer belong to the CRL's issuer until one names another.
    ca_a.crl(directory, 'indirect', [(0x1004, plain), (0x1104, other), (0x1001, plain), (0x1002, own)],
             extensions=(idp,))
    ca_b.crl(directory, 'empty', [])


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit('unknown command ' + sys.argv[1])
