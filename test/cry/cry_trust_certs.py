# Makes the chain of the trust token tests in DIR with fixed validity periods, so that tokens may
# be dated in the past: NAME.pem and NAME.key for
#   root      RSA-2048, self-signed CA without key usage (so that only the rule against signing with
#             the anchor itself refuses its tokens), 2020 to 2100
#   inter     P-256 CA below root
#   leaf      P-256 below inter, digitalSignature          direct    RSA-2048 below root
#   encipher  P-256 below inter, keyEncipherment only      expired   P-256 below root, 2020 to 2021
#   future    P-256 below root, valid from 12 hours ahead for 30 days
#   stranger  P-256 below strangerroot, digitalSignature: a chain like leaf's to a root that is not
#             the anchor (strangerroot, P-256, self-signed CA)
# and ed25519.key, a key that signs no digest.
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, rsa
from cryptography.x509.oid import NameOID

d = sys.argv[1]
utc = datetime.timezone.utc
now = datetime.datetime.now(utc)
always = (datetime.datetime(2020, 1, 1, tzinfo=utc), datetime.datetime(2100, 1, 1, tzinfo=utc))
made = {}


def usage(sign, encipher, cert_sign):
    return x509.KeyUsage(sign, False, encipher, False, False, cert_sign, cert_sign, False, False)


def make(name, issuer, kind, period, ca=False, sign=True):
    key = rsa.generate_private_key(65537, 2048) if kind == "rsa" else ec.generate_private_key(ec.SECP256R1())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    issuer_cert, issuer_key = made[issuer] if issuer else (None, key)
    builder = (x509.CertificateBuilder()
               .subject_name(subject)
               .issuer_name(issuer_cert.subject if issuer_cert else subject)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(period[0])
               .not_valid_after(period[1])
               .add_extension(x509.BasicConstraints(ca, None), True))
    if issuer:
        builder = builder.add_extension(usage(sign and not ca, not sign, ca), True)
    cert = builder.sign(issuer_key, hashes.SHA256())
    made[name] = (cert, key)
    with open(d + "/" + name + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(d + "/" + name + ".key", "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


make("root", None, "rsa", always, ca=True)
make("inter", "root", "ec", always, ca=True)
make("leaf", "inter", "ec", always)
make("direct", "root", "rsa", always)
make("encipher", "inter", "ec", always, sign=False)
make("expired", "root", "ec", (datetime.datetime(2020, 1, 1, tzinfo=utc), datetime.datetime(2021, 1, 1, tzinfo=utc)))
make("future", "root", "ec", (now + datetime.timedelta(hours=12), now + datetime.timedelta(days=30)))
make("strangerroot", None, "ec", always, ca=True)
make("stranger", "strangerroot", "ec", always)
with open(d + "/ed25519.key", "wb") as f:
    f.write(ed25519.Ed25519PrivateKey.generate().private_bytes(serialization.Encoding.PEM,
                                                               serialization.PrivateFormat.PKCS8,
                                                               serialization.NoEncryption()))
