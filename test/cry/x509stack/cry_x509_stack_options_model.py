#!/usr/bin/env python3
"""A second reading of the X.509 stack options' restore and store, written from their rules alone,
for the options tests of zentrelad-cry-test.

  cry_x509_stack_options_model.py cases FILE SEED COUNT CERT KEY
      writes FILE, a store file whose array "cases" holds COUNT random stores ("in"), each with the
      scalar members of the full store with private data ("full") and of the plain store without
      it ("plain"), and the object members each writes ("fullObjects", "plainObjects": keys in
      member order, each followed by a blank). CERT and KEY are PEM files of a certificate and its
      key, which valid identities and lists hold.

Stores are dicts or lists (array stores); a member is a store, a bool, an int or a str."""

import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cs"))
import cs_update_peer as cs  # noqa: E402

IDENTITY_MODES = ["CRY_X509_STACK_IDENTITY_MODE_" + n for n in ("FIXED", "GENERATE", "VAULT")]
TRUST_MODES = ["CRY_X509_STACK_TRUST_MODE_" + n for n in ("FIXED", "SYSTEM", "SYNCHRONIZED")]
POLICY_FLAGS = ["CRY_X509_POLICY_FLAG_" + n for n in ("DISABLE_VALIDATION", "DISABLE_SUBJECT_CHECKS",
                                                      "DISABLE_WILDCARD_PROCESSING",
                                                      "LENIENT_IP_ADDRESS_SUBJECT_CHECKS")]
OBJECTS = ["identity", "synchronizedTrustedCertificates", "trustedCertificates", "trustedSans"]
ORDER = ["identityMode", "identity", "identityVaultIdentifier", "trustMode", "synchronizedTrustedCertificates",
         "trustedCertificates", "trustedSans", "trustIdentity", "policyFlags"]


def pem_lines(path):
    with open(path, encoding="ascii") as f:
        return [line for line in f.read().splitlines() if line]


def text_of(member):
    if isinstance(member, bool):
        return "true" if member else "false"
    if isinstance(member, int):
        return str(member)
    return member if isinstance(member, str) else None


def enum_of(member, names):
    """An enumerant's name (trimmed) or the decimal text of a value; None otherwise."""
    t = text_of(member)
    if t is None:
        return None
    t = t.strip(" ")
    if t in names:
        return names.index(t)
    if re.fullmatch(r"[0-9]+", t) and int(t) < len(names):
        return int(t)
    return None


def bool_of(member):
    """Words true and false, and numbers (non-zero is true)."""
    t = text_of(member)
    if t in ("true", "false"):
        return t == "true"
    if t is not None and re.fullmatch(r"-?[0-9]+", t):
        return int(t) != 0
    return None


def flags_of(t):
    """Each "|"-separated part, trimmed, is a name or a signed decimal number; a whole number keeps
    its named bits, one with text after it counts as read; other parts add nothing. Unnamed bits go."""
    named = (1 << len(POLICY_FLAGS)) - 1
    word = 0
    for part in t.split("|"):
        part = part.strip()
        m = re.match(r"[+-]?[0-9]+", part)
        if part in POLICY_FLAGS:
            word |= 1 << POLICY_FLAGS.index(part)
        elif m:
            word |= int(m.group()) & (named if m.end() == len(part) else -1)
    return word & named


def members(store):
    """The members of an array store, or of a store by name: lists restore from either."""
    if isinstance(store, list):
        return store
    return list(store.values()) if isinstance(store, dict) else None


def restore(s, cert):
    """The options' values and which members were applied, as (values, applied)."""
    v = {"identityMode": 0, "trustMode": 0, "trustIdentity": False, "policyFlags": 0,
         "identityVaultIdentifier": None, "identity": False, "synchronizedTrustedCertificates": False,
         "trustedCertificates": False, "trustedSans": False}
    applied = set()
    for key, names in (("identityMode", IDENTITY_MODES), ("trustMode", TRUST_MODES)):
        mode = enum_of(s.get(key), names)
        if mode is not None:
            v[key] = mode
            applied.add(key)
    v["identity"] = isinstance(s.get("identity"), dict)
    t = text_of(s.get("identityVaultIdentifier"))
    if t is not None and re.fullmatch(r"[0-9A-F]{32}", t):
        v["identityVaultIdentifier"] = t
    for key in ("synchronizedTrustedCertificates", "trustedCertificates"):
        v[key] = any(m == cert for m in members(s.get(key)) or [])
    v["trustedSans"] = any(
        isinstance(m, dict) and m.get("type") == "CRY_X509_SAN_TYPE_DNS_NAME" and m.get("dnsName") == "peer.test"
        for m in members(s.get("trustedSans")) or [])
    b = bool_of(s.get("trustIdentity"))
    if b is not None:
        v["trustIdentity"] = b
        applied.add("trustIdentity")
    t = text_of(s.get("policyFlags"))
    if t is not None:
        v["policyFlags"] = flags_of(t)
        applied.add("policyFlags")
    return v, applied


def store(v, applied, full):
    scalars, objects = {}, ""
    for key in ORDER:
        if key in OBJECTS:
            if v[key]:
                objects += key + " "
        elif key == "identityVaultIdentifier":
            if v[key] is not None:
                scalars[key] = v[key]
        elif full or key in applied:
            if key == "identityMode":
                scalars[key] = IDENTITY_MODES[v[key]]
            elif key == "trustMode":
                scalars[key] = TRUST_MODES[v[key]]
            elif key == "trustIdentity":
                scalars[key] = v[key]
            else:
                scalars[key] = "|".join(n for bit, n in enumerate(POLICY_FLAGS) if v[key] >> bit & 1)
    return scalars, objects


def random_store(rng, cert, key):
    garbage = [{"a": "1"}, [], ["line"], "a text", 0, -1, 2 ** 63 - 1, "CRY_UNKNOWN"]

    def mode(names):
        return rng.choice(names + [str(rng.randrange(4)), " %s " % rng.choice(names), names[1][-8:],
                                   names[2].lower(), rng.randrange(3)] + garbage)

    choices = {
        "identityMode": lambda: mode(IDENTITY_MODES),
        "identity": lambda: rng.choice([{"privateKey": key, "certificate": cert}, {"certificate": cert}, {},
                                        {"certificate": "x"}, "text"]),
        "identityVaultIdentifier": lambda: rng.choice(["0123456789ABCDEF0123456789ABCDEF", "%032X" % rng.getrandbits(128),
                                                       "0123456789abcdef0123456789abcdef", "0123456789ABCDEF", {}]),
        "trustMode": lambda: mode(TRUST_MODES),
        "synchronizedTrustedCertificates": lambda: rng.choice([[cert], [cert, {"a": "1"}], [{"a": "1"}], [], "x"]),
        "trustedCertificates": lambda: rng.choice([[cert], [["x"], cert], [], {"a": cert}, "x"]),
        "trustedSans": lambda: rng.choice([[{"type": "CRY_X509_SAN_TYPE_DNS_NAME", "dnsName": "peer.test"}],
                                           [{"type": "CRY_X509_SAN_TYPE_NONE", "dnsName": "peer.test"}], [],
                                           "peer.test"]),
        "trustIdentity": lambda: rng.choice([True, False, "true", "false", "1", "0", "-5", "maybe", {}]),
        "policyFlags": lambda: rng.choice(["|".join(n for n in POLICY_FLAGS if rng.random() < 0.4),
                                           str(rng.randrange(64)), "garbage", "", 5, {}]),
    }
    s = {}
    for k in ORDER:
        if rng.random() < 0.5:
            s[k] = choices[k]()
    if rng.random() < 0.3:
        s[rng.choice(["unknownKey", "IdentityMode", "trust_mode"])] = rng.choice(["CRY_X509_STACK_IDENTITY_MODE_VAULT",
                                                                                  "1", {}])
    return s


def write_cases(path, seed, count, cert_path, key_path):
    rng = random.Random(seed)
    cert, key = pem_lines(cert_path), pem_lines(key_path)
    cases = []
    for _ in range(count):
        s = random_store(rng, cert, key)
        v, applied = restore(s, cert)
        full, full_objects = store(v, applied, True)
        plain, plain_objects = store(v, applied, False)
        case = {"in": s, "full": full, "plain": plain}
        if full_objects:
            case["fullObjects"] = full_objects
        if plain_objects:
            case["plainObjects"] = plain_objects
        cases.append(case)
    with open(path, "w", encoding="utf-8") as f:
        f.write(cs.store_file({"cases": cases}))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], sys.argv[6])
