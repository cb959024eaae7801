#!/usr/bin/env python3
"""The Python peer of the certificate tests (run with Debian's python3, which has
python3-cryptography).

  cry_x509_certificate_peer.py points FILE...   for each PEM certificate file one line: the CRL
                                                distribution points that name a URI, ";" between,
                                                each "URI URI...>ISSUER|ISSUER" (">-" without
                                                issuers), or "null" when there is none
Issuers print as libcrypto's one-line form: "/" before each attribute, short names.
"""
import sys

from cryptography import x509

SHORT = {'2.5.4.3': 'CN', '2.5.4.6': 'C', '2.5.4.7': 'L', '2.5.4.8': 'ST', '2.5.4.10': 'O',
         '2.5.4.11': 'OU', '0.9.2342.19200300.100.1.25': 'DC'}


def oneline(name):
    return ''.join('/%s=%s' % (SHORT[a.oid.dotted_string], a.value) for rdn in name.rdns for a in rdn)


def points(path):
    with open(path, 'rb') as f:
        cert = x509.load_pem_x509_certificate(f.read())
    try:
        ext = cert.extensions.get_extension_for_class(x509.CRLDistributionPoints).value
    except x509.ExtensionNotFound:
        return 'null'
    out = []
    for point in ext:
        uris = [g.value for g in (point.full_name or []) if isinstance(g, x509.UniformResourceIdentifier)]
        if not uris:
            continue
        issuers = [oneline(g.value) for g in (point.crl_issuer or []) if isinstance(g, x509.DirectoryName)]
        out.append(' '.join(uris) + '>' + ('|'.join(issuers) if issuers else '-'))
    return ';'.join(out) if out else 'null'


if __name__ == '__main__':
    if sys.argv[1] == 'points':
        for path in sys.argv[2:]:
            print(points(path))
    else:
        sys.exit('unknown command ' + sys.argv[1])
