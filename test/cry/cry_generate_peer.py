#!/usr/bin/env python3
"""The Python peer of the generation tests: what python3-cryptography reads in each PEM file given,
one line per file, fields split at tabs:

  cert  version serial(hex) CN issuer==subject notBefore notAfter extensions SAN-DNS EKU verifies
  csr   version -           CN -                -         -        extensions SAN-DNS -   verifies

Times are seconds since the epoch; lists are joined by ','; the extensions by name, in order.
"""
import calendar
import sys

from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import NameOID


def common_name(name):
    return ','.join(a.value for a in name.get_attributes_for_oid(NameOID.COMMON_NAME))


def names(obj):
    exts = ','.join(e.oid._name for e in obj.extensions)
    try:
        san = obj.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
        dns = ','.join(san.get_values_for_type(x509.DNSName))
    except x509.ExtensionNotFound:
        dns = ''
    return exts, dns


def verifies(key, signature, data, hash_algorithm):
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, data, padding.PKCS1v15(), hash_algorithm)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, data, ec.ECDSA(hash_algorithm))
        else:
            key.verify(signature, data)
        return '1'
    except Exception:  # pylint: disable=broad-except
        return '0'


def epoch(when):
    return str(calendar.timegm(when.utctimetuple()))


def certificate(data):
    cert = x509.load_pem_x509_certificate(data)
    exts, dns = names(cert)
    try:
        eku = ','.join(u._name for u in cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value)
    except x509.ExtensionNotFound:
        eku = ''
    ok = verifies(cert.public_key(), cert.signature, cert.tbs_certificate_bytes, cert.signature_hash_algorithm)
    return ['cert', cert.version.name, format(cert.serial_number, 'x'), common_name(cert.subject),
            '1' if cert.issuer == cert.subject else '0', epoch(cert.not_valid_before),
            epoch(cert.not_valid_after), exts, dns, eku, ok]


def request(data):
    csr = x509.load_pem_x509_csr(data)
    exts, dns = names(csr)
    return ['csr', '-', '-', common_name(csr.subject), '-', '-', '-', exts,
            dns, '-', '1' if csr.is_signature_valid else '0']


def main():
    sys.stdout.reconfigure(encoding='utf-8')
    for path in sys.argv[1:]:
        with open(path, 'rb') as f:
            data = f.read()
        fields = request(data) if b'CERTIFICATE REQUEST' in data else certificate(data)
        print('\t'.join(fields))


if __name__ == '__main__':
    main()
