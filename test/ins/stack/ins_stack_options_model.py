#!/usr/bin/env python3
"""A second implementation of the TLS/DTLS stack options' create, defaults switch, restore and
store, written from their rules alone, for the options tests of zentrelad-ins-test.

  ins_stack_options_model.py cases FILE SEED COUNT   writes FILE, a store file whose array "cases"
                                                     holds COUNT random stores ("in"), each with the
                                                     full ("full") and the plain ("plain") store of
                                                     the options it restores to

Stores are dicts; a member is a store, a bool, an int or a str (plain text)."""

import os
import random
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cs"))
import cs_update_peer as cs  # noqa: E402

DEFAULTS = ["INS_STACK_DEFAULTS_STANDARD", "INS_STACK_DEFAULTS_DTLS_SRTP"]
FALLBACK = ["INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK", "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP"]
LEVELS = ["INS_STACK_OPENSSL_SECURITY_LEVEL_" + n for n in ("SYSTEM", "0", "80", "112", "128", "192", "256")]
FLAGS = ["INS_STACK_FLAG_" + n for n in ("DISABLE_TLS_V1", "DISABLE_TLS_V1_1", "DISABLE_TLS_V1_2", "DISABLE_TLS_V1_3",
                                         "DISABLE_DTLS_V1", "DISABLE_DTLS_V1_2", "DISABLE_DH_ECDH",
                                         "DISABLE_SESSION_REUSE", "INCLUDE_INSECURE_CIPHER_SUITES")]
CERTIFICATE_FLAGS = ["INS_STACK_CERTIFICATE_FLAG_" + n for n in (
    "DONT_REQUEST_CLIENT", "DONT_DEMAND_CLIENT", "DONT_VALIDATE_CLIENT", "DONT_VALIDATE_SERVER",
    "DISABLE_SUBJECT_CHECKS", "LENIENT_IP_ADDRESS_SUBJECT_CHECKS", "DISABLE_WILDCARD_PROCESSING")]

INT64_MAX = 2 ** 63 - 1

# What each member holds and stores as: (key, kind, names)
MEMBERS = [("defaults", "enum", DEFAULTS), ("cryX509StackName", "name", None),
           ("cryX509StackFallbackMode", "enum", FALLBACK), ("flags", "flags", FLAGS),
           ("certificateFlags", "flags", CERTIFICATE_FLAGS), ("disablePurposeVerification", "bool", None),
           ("handshakeTimeout", "int", None), ("dtlsMaxDatagram", "int", None),
           ("dtlsRenegotiateInterval", "int", None), ("dtlsDebug", "bool", None),
           ("opensslSecurityLevel", "enum", LEVELS), ("opensslCipherList", "text", None)]
FOLLOWING = ["cryX509StackFallbackMode", "flags", "certificateFlags", "disablePurposeVerification",
             "handshakeTimeout", "dtlsMaxDatagram", "dtlsRenegotiateInterval", "opensslSecurityLevel"]


def default_of(key, dflt):
    srtp = dflt == 1
    return {"cryX509StackFallbackMode": 1 if srtp else 0, "flags": 3, "certificateFlags": 12 if srtp else 0,
            "disablePurposeVerification": srtp, "handshakeTimeout": 10000, "dtlsMaxDatagram": 1400,
            "dtlsRenegotiateInterval": -1, "opensslSecurityLevel": 0}[key]


def parse_flags(names, t):
    """A flag word: each "|"-separated part, trimmed, is a name or a signed decimal number; a whole
    number keeps its named bits, one with text after it counts as read; other parts add nothing."""
    named = (1 << len(names)) - 1
    word = 0
    for part in t.split("|"):
        part = part.strip()
        m = re.match(r"[+-]?[0-9]+", part)
        if part in names:
            word |= 1 << names.index(part)
        elif m:
            word |= int(m.group()) & (named if m.end() == len(part) else -1)
    return word


def normalize(key, word):
    if key == "flags":
        return word & 0x1FF
    word &= 0x7F
    return word & ~2 if word & 1 else word


class Options:
    def __init__(self):
        self.values = {"defaults": 0, "cryX509StackName": None, "dtlsDebug": False, "opensslCipherList": None}
        self.at_default = set()
        for key in FOLLOWING:
            self.set_default(key)

    def set_default(self, key):
        self.values[key] = default_of(key, self.values["defaults"])
        self.at_default.add(key)

    def set(self, key, value):
        self.values[key] = value
        self.at_default.discard(key)

    def set_defaults(self, dflt):
        self.values["defaults"] = dflt
        for key in FOLLOWING:
            if key in self.at_default:
                self.set_default(key)


# Reading members as the store reads them

def text_of(member):
    if isinstance(member, bool):
        return "true" if member else "false"
    if isinstance(member, int):
        return str(member)
    return member if isinstance(member, str) else None


def int_of(member):
    t = text_of(member)
    if t is None or not re.fullmatch(r"-?[0-9]+", t) or not -2 ** 63 <= int(t) < 2 ** 63:
        return None
    return int(t)


def bool_of(member):
    """Words true and false, and numbers (non-zero is true)."""
    t = text_of(member)
    if t in ("true", "false"):
        return t == "true"
    if t is not None and re.fullmatch(r"-?[0-9]+", t):
        return int(t) != 0
    return None


def enum_of(member, names):
    t = text_of(member)
    if t is None:
        return None
    if t in names:
        return names.index(t)
    if re.fullmatch(r"[0-9]+", t) and int(t) < len(names):
        return int(t)
    return None


def restore(store):
    o = Options()
    dflt = enum_of(store.get("defaults"), DEFAULTS)
    if dflt is not None:
        o.set_defaults(dflt)
    for key, kind, names in MEMBERS[1:]:
        member = store.get(key)
        if kind == "name":
            t = text_of(member)
            if t is not None and cs.object_name_ok(t):
                o.set(key, t)
        elif kind == "text":
            if text_of(member) is not None:
                o.set(key, text_of(member))
        elif kind == "enum":
            v = enum_of(member, names)
            if v is not None:
                o.set(key, v)
        elif kind == "flags":
            if text_of(member) is not None:
                o.set(key, normalize(key, parse_flags(names, text_of(member))))
        elif kind == "bool":
            if bool_of(member) is not None:
                o.set(key, bool_of(member))
        else:
            v = int_of(member)
            if v is not None and (v > 0 or (key == "dtlsRenegotiateInterval" and v == -1)):
                o.set(key, v)
    return o


def store(o, full):
    out = {}
    for key, kind, names in MEMBERS:
        v = o.values[key]
        if kind in ("name", "text"):
            if v is not None:
                out[key] = v
            continue
        if not full:
            if key == "defaults" and v == 0 or key == "dtlsDebug" and not v or key in o.at_default:
                continue
        if kind == "enum":
            out[key] = names[v]
        elif kind == "flags":
            out[key] = "|".join(n for bit, n in enumerate(names) if v >> bit & 1)
        else:
            out[key] = v
    return out


def random_value(rng, kind, names):
    choice = rng.randrange(10)
    if choice == 0:
        return {"a": "1"}  # mistyped: a store where a value belongs
    if choice == 1:
        return "INS_STACK_UNKNOWN"
    if choice == 2:
        return "bad name!"
    if choice in (3, 4, 5, 6):
        return [0, -1, -5, INT64_MAX][choice - 3]
    if kind == "enum":
        return rng.choice(names + [str(rng.randrange(len(names) + 1))])
    if kind == "flags":
        picked = [n for n in names if rng.random() < 0.3]
        if rng.random() < 0.2:
            picked.append(str(rng.randrange(1 << 12)))
        return "|".join(picked)
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "int":
        return rng.choice([1, 10, 5000, 123456])
    if kind == "name":
        return rng.choice(["x509", "stack.one", "A_B-c"])
    return rng.choice(["HIGH:!aNULL", "DEFAULT", ""])


def random_store(rng):
    s = {}
    for key, kind, names in MEMBERS:
        if rng.random() < 0.5:
            s[key] = random_value(rng, kind, names if names else [])
    return s


def write_cases(path, seed, count):
    rng = random.Random(seed)
    cases = []
    for _ in range(count):
        s = random_store(rng)
        o = restore(s)
        cases.append({"in": s, "full": store(o, True), "plain": store(o, False)})
    with open(path, "w", encoding="utf-8") as f:
        f.write(cs.store_file({"cases": cases}))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
