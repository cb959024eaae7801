#!/usr/bin/env python3
"""The Python peer of the system trust store tests: the DER of every certificate block of a bundle,
in file order, as ssl.PEM_cert_to_DER_cert makes it, one hexadecimal line each.

  cry_x509_system_peer.py BUNDLE
"""
import re
import ssl
import sys

BLOCK = re.compile(r'-----BEGIN CERTIFICATE-----.*?-----END CERTIFICATE-----', re.S)


def main():
    with open(sys.argv[1], encoding='ascii') as f:
        text = f.read()
    for block in BLOCK.findall(text):
        print(ssl.PEM_cert_to_DER_cert(block).hex())


if __name__ == '__main__':
    main()
