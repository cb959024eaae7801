#!/usr/bin/env python3
"""The Python peer of the PKCS#12 tests (run with Debian's python3, which has
python3-cryptography): what its reader finds in a container, one line per member, fields split at
tabs.

  cry_pkcs12_peer.py load FILE PASSWORD   "key" and the PKCS#8 DER of the private key (hex),
                                          "certificate" and its DER, then "extra" and the DER of
                                          each extra certificate in the order the reader gives;
                                          PASSWORD is "-" to read without one, else
                                          "pass:" and the password
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.serialization import pkcs12


def load(path, password):
    with open(path, 'rb') as f:
        data = f.read()
    key, cert, extra = pkcs12.load_key_and_certificates(
        data, None if password == '-' else password[len('pass:'):].encode('utf-8'))
    print('key', key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                                   serialization.NoEncryption()).hex(), sep='\t')
    print('certificate', cert.public_bytes(serialization.Encoding.DER).hex(), sep='\t')
    for c in extra:
        print('extra', c.public_bytes(serialization.Encoding.DER).hex(), sep='\t')


if __name__ == '__main__':
    if sys.argv[1] == 'load':
        load(sys.argv[2], sys.argv[3])
    else:
        sys.exit('unknown command ' + sys.argv[1])
