#!/usr/bin/env python3
"""A second implementation of the secure networking module's two configuration migrations, written
from their rules alone, for the migration tests of zentrelad-ins-test. The update documents and the
store file format come from the component system's peer (test/cs/cs_update_peer.py), the
networking module's own migrations, which run before these in the same table, from its peer
(test/in/csupdate/in_csupdate_peer.py).

  ins_csupdate_peer.py cases DIR SEED COUNT   writes DIR/key.pem, DIR/cert.pem and DIR/ca.pem (an
                                              identity issued by a CA, made by the openssl
                                              command) and, for the fixed cases and COUNT random
                                              ones, DIR/<case>.old (an old configuration file) and
                                              DIR/<case>.new (the store after every migration)

A hidden X.509 stack made for the TLS stack <name> is named "hidden.<name>" here; the test gives
the migration's random names these names before comparing."""

import copy
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "cs"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "in", "csupdate"))
sys.path.insert(0, os.path.join(HERE, "..", "stack"))
import cs_update_peer as cs  # noqa: E402
import in_csupdate_peer as inpeer  # noqa: E402
from ins_stack_options_model import enum_of, parse_flags, text_of  # noqa: E402

OLD_DEFAULTS = ["IN_TLS_DEFAULTS_STANDARD", "IN_TLS_DEFAULTS_DTLS_SRTP"]
NEW_DEFAULTS = ["INS_STACK_DEFAULTS_STANDARD", "INS_STACK_DEFAULTS_DTLS_SRTP"]
FLAG_STEMS = ["DISABLE_TLS_V1", "DISABLE_TLS_V1_1", "DISABLE_TLS_V1_2", "DISABLE_TLS_V1_3", "DISABLE_DTLS_V1",
              "DISABLE_DTLS_V1_2", "DISABLE_DH_ECDH", "INCLUDE_INSECURE_CIPHER_SUITES"]
OLD_FLAGS = ["IN_TLS_FLAG_" + s for s in FLAG_STEMS]
NEW_FLAGS = ["INS_STACK_FLAG_" + s for s in FLAG_STEMS]
CERTIFICATE_STEMS = ["DONT_DEMAND_CLIENT", "DONT_VALIDATE_CLIENT", "DONT_VALIDATE_SERVER", "DISABLE_SUBJECT_CHECKS",
                     "LENIENT_IP_ADDRESS_SUBJECT_CHECKS", "DISABLE_WILDCARD_PROCESSING", "GENERATE_AD_HOC"]
OLD_CERTIFICATE_FLAGS = ["IN_TLS_CERTIFICATE_FLAG_" + s for s in CERTIFICATE_STEMS]
NEW_CERTIFICATE_FLAGS = ["INS_STACK_CERTIFICATE_FLAG_" + s for s in CERTIFICATE_STEMS]
LEVEL_STEMS = ["SYSTEM", "0", "80", "112", "128", "192", "256"]
OLD_LEVELS = ["IN_TLS_OPENSSL_SECURITY_LEVEL_" + s for s in LEVEL_STEMS]
NEW_LEVELS = ["INS_STACK_OPENSSL_SECURITY_LEVEL_" + s for s in LEVEL_STEMS]
OLD_SAN_TYPES = ["INS_TLS_SUBJECT_ALT_NAME_TYPE_DNS_NAME", "INS_TLS_SUBJECT_ALT_NAME_TYPE_IP_ADDRESS"]
NEW_SAN_TYPES = ["CRY_X509_SAN_TYPE_DNS_NAME", "CRY_X509_SAN_TYPE_IP_ADDRESS"]
AD_HOC = 64

RENAMED = [("defaults", OLD_DEFAULTS, NEW_DEFAULTS, False), ("flags", OLD_FLAGS, NEW_FLAGS, True),
           ("certificateFlags", OLD_CERTIFICATE_FLAGS, NEW_CERTIFICATE_FLAGS, True),
           ("opensslSecurityLevel", OLD_LEVELS, NEW_LEVELS, False)]
MOVED = ["privateKey", "certificate", "extraCertificates", "certificateStore", "subjectAltNames"]


def is_store(member):
    return isinstance(member, (dict, list))


def flag_word(names, t):
    return parse_flags(names, t) & ((1 << len(names)) - 1)


def generate(names, word):
    return "|".join(n for bit, n in enumerate(names) if word >> bit & 1)


def tls_20220401(config):
    config = dict(config)
    for key, old, new, flags in RENAMED:
        t = text_of(config.get(key))
        if t is None:
            continue
        if flags:
            config[key] = generate(new, flag_word(old, t))
        elif enum_of(t.strip(), old) is not None:
            config[key] = new[enum_of(t.strip(), old)]
    return config


def migrate_20220401(doc):
    major = cs.module_major(doc, "in")
    if major is not None and major > 14:
        return
    for name, obj in cs.list_objects(doc, "IN_TLS_STACK"):
        obj["config"] = tls_20220401(obj["config"])
        obj["sort"] = "INS_STACK"
        cs.set_object(doc, name, obj)
    cs.set_module_version(doc, "in", "15.0")


def ad_hoc_word(config):
    t = text_of(config.get("certificateFlags"))
    return None if t is None else flag_word(NEW_CERTIFICATE_FLAGS, t)


def x509_config(config):
    identity = {key: config[key] for key in ("privateKey", "certificate", "extraCertificates")
                if is_store(config.get(key))}
    x509 = {"identity": identity}
    certificate_store = config.get("certificateStore")
    if is_store(certificate_store) and isinstance(certificate_store, dict) and \
            is_store(certificate_store.get("trustedCertificates")):
        x509["trustedCertificates"] = certificate_store["trustedCertificates"]
    sans = config.get("subjectAltNames")
    if is_store(sans):
        sans = copy.deepcopy(sans)
        for member in (sans.values() if isinstance(sans, dict) else sans):
            if isinstance(member, dict):
                t = text_of(member.get("type"))
                if t is not None and enum_of(t.strip(), OLD_SAN_TYPES) is not None:
                    member["type"] = NEW_SAN_TYPES[enum_of(t.strip(), OLD_SAN_TYPES)]
        x509["trustedSans"] = sans
    word = ad_hoc_word(config)
    if word is not None and word & AD_HOC and not is_store(config.get("privateKey")) and \
            not is_store(config.get("certificate")):
        x509["identityMode"] = "CRY_X509_STACK_IDENTITY_MODE_GENERATE"
    return x509


def migrate_20220915(doc):
    major = cs.module_major(doc, "ins")
    if major is not None and major > 0:
        return
    for name, obj in cs.list_objects(doc, "INS_STACK"):
        config = dict(obj["config"])
        if text_of(config.get("cryX509StackName")) is not None:
            pass
        elif text_of(config.get("defaults")) == "INS_STACK_DEFAULTS_DTLS_SRTP":
            word = ad_hoc_word(config)
            if text_of(config.get("cryX509StackFallbackMode")) is None and word is not None and word & AD_HOC:
                config["certificateFlags"] = generate(NEW_CERTIFICATE_FLAGS, word & ~AD_HOC)
                config["cryX509StackFallbackMode"] = "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_DTLS_SRTP"
        else:
            hidden = {"mode": -1, "sort": "CRY_X509_STACK", "config": x509_config(config), "protected": False,
                      "visible": False, "comment": obj["comment"], "metaData": {}, "others": {}}
            cs.set_object(doc, "hidden." + name, hidden)
            config["cryX509StackName"] = "hidden." + name
            for key in MOVED:
                config.pop(key, None)
        obj["config"] = config
        cs.set_object(doc, name, obj)
    cs.set_module_version(doc, "ins", "1.0")


def migrate(doc):
    return inpeer.migrate(doc, later=(migrate_20220401, migrate_20220915))


# Cases

def openssl(*args):
    subprocess.run(("openssl",) + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_identity(directory):
    """A CA and an identity it issued, with subject alternative names of both types."""
    p = lambda name: os.path.join(directory, name)  # noqa: E731
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", p("ca.key"),
            "-out", p("ca.pem"), "-days", "30", "-subj", "/CN=Test CA")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", p("key.pem"),
            "-out", p("req.pem"), "-subj", "/CN=host.example")
    with open(p("ext.cnf"), "w") as f:
        f.write("subjectAltName=DNS:host.example,IP:192.0.2.7\n")
    openssl("x509", "-req", "-in", p("req.pem"), "-CA", p("ca.pem"), "-CAkey", p("ca.key"), "-CAcreateserial",
            "-out", p("cert.pem"), "-days", "30", "-extfile", p("ext.cnf"))


def pem_store(path):
    with open(path) as f:
        return [line for line in f.read().split("\n") if line]


def sans(rng):
    out = []
    for _ in range(rng.randrange(4)):
        kind = rng.randrange(6)
        if kind == 0:
            out.append({"type": OLD_SAN_TYPES[0], "dnsName": "host.example"})
        elif kind == 1:
            out.append({"type": OLD_SAN_TYPES[1], "ipAddress": "192.0.2.7"})
        elif kind == 2:
            out.append({"type": "INS_TLS_SUBJECT_ALT_NAME_TYPE_EMAIL", "email": "a@example.org"})
        elif kind == 3:
            out.append({"dnsName": "no-type.example"})
        elif kind == 4:
            out.append("text")
        else:
            out.append({"type": "1"})
    return out


def old_tls_config(rng, pems, dtls):
    config = {}
    if dtls:
        config["defaults"] = rng.choice([OLD_DEFAULTS[1], "1"])
    elif rng.random() < 0.4:
        config["defaults"] = rng.choice(OLD_DEFAULTS + ["IN_TLS_DEFAULTS_OTHER", "0", "7"])
    if rng.random() < 0.6:
        config["flags"] = "|".join([n for n in OLD_FLAGS if rng.random() < 0.3] +
                                   (["IN_TLS_FLAG_RETIRED"] if rng.random() < 0.3 else []))
    if rng.random() < 0.7:
        config["certificateFlags"] = "|".join([n for n in OLD_CERTIFICATE_FLAGS if rng.random() < 0.3] +
                                              ([OLD_CERTIFICATE_FLAGS[6]] if rng.random() < 0.4 else []) +
                                              (["5"] if rng.random() < 0.1 else []))
    if rng.random() < 0.4:
        config["opensslSecurityLevel"] = rng.choice(OLD_LEVELS + ["IN_TLS_OPENSSL_SECURITY_LEVEL_1024", "3"])
    if rng.random() < 0.3:
        config["handshakeTimeout"] = rng.choice([5000, 20000])
    if not dtls and rng.random() < 0.5:
        config["privateKey"] = pems["key"]
        config["certificate"] = pems["cert"]
    if not dtls and rng.random() < 0.3:
        config["extraCertificates"] = [pems["ca"]]
    if not dtls and rng.random() < 0.4:
        config["certificateStore"] = {"trustedCertificates": [pems["ca"]], "other": "x"}
    if not dtls and rng.random() < 0.5:
        config["subjectAltNames"] = sans(rng)
    if rng.random() < 0.1:
        config["cryX509StackFallbackMode"] = "INS_STACK_CRY_X509_STACK_FALLBACK_MODE_BLANK"
    if rng.random() < 0.1:
        config["cryX509StackName"] = "existing"
    return config


def random_case(rng, pems):
    objects = {}
    for i in range(rng.randrange(1, 5)):
        dtls = rng.random() < 0.3
        sort = rng.choice(["IN_TLS_STACK", "IN_TLS_STACK", "INS_STACK"])
        config = old_tls_config(rng, pems, dtls)
        if sort == "INS_STACK":
            config = tls_20220401(config)
        members = {}
        if rng.random() < 0.5:
            members["comment"] = rng.choice(["edge proxy", "ÿ comment"])
        if rng.random() < 0.2:
            members["visible"] = False
        objects["t%d" % i] = cs.entry(sort, config, **members)
    if rng.random() < 0.3:
        objects["other"] = cs.entry("IN_STACK", {"flags": "IN_FLAG_LOOPBACK_ONLY"})
    doc = {"objects": objects}
    modules = {}
    in_version = rng.choice([None, "13.0", "13.0", "14.9", "15.0", "16.2"])
    ins_version = rng.choice([None, None, "0.9", "1.0", "2.0"])
    if in_version:
        modules["in"] = {"version": in_version}
    if ins_version:
        modules["ins"] = {"version": ins_version}
    if modules:
        doc["modules"] = modules
    return doc


def fixed_cases(pems):
    identity = {"privateKey": pems["key"], "certificate": pems["cert"], "extraCertificates": [pems["ca"]],
                "certificateStore": {"trustedCertificates": [pems["ca"]]},
                "subjectAltNames": [{"type": OLD_SAN_TYPES[0], "dnsName": "host.example"},
                                    {"type": OLD_SAN_TYPES[1], "ipAddress": "192.0.2.7"}]}
    srtp = {"defaults": OLD_DEFAULTS[1], "certificateFlags": OLD_CERTIFICATE_FLAGS[2] + "|" + OLD_CERTIFICATE_FLAGS[6]}
    return {
        "fixed-identity": {"modules": {"in": {"version": "13.0"}}, "objects": {
            "server": cs.entry("IN_TLS_STACK", dict(identity, certificateFlags=OLD_CERTIFICATE_FLAGS[6]),
                               comment="the edge proxy's TLS"),
            "srtp": cs.entry("IN_TLS_STACK", srtp, comment="media"),
            "plain": cs.entry("IN_TLS_STACK", {"flags": OLD_FLAGS[0] + "|" + OLD_FLAGS[7]})}},
        "fixed-both-done": {"modules": {"in": {"version": "15.0"}, "ins": {"version": "1.0"}}, "objects": {
            "server": cs.entry("IN_TLS_STACK", identity)}},
        "fixed-empty": {},
    }


def write_cases(directory, seed, count):
    os.makedirs(directory, exist_ok=True)
    make_identity(directory)
    pems = {name: pem_store(os.path.join(directory, name + ".pem")) for name in ("key", "cert", "ca")}
    rng = random.Random(seed)
    cases = fixed_cases(pems)
    for i in range(count):
        cases["random-%04d" % i] = random_case(rng, pems)
    for name, doc in cases.items():
        new = migrate(copy.deepcopy(doc))
        for suffix, store in ((".old", doc), (".new", new)):
            with open(os.path.join(directory, name + suffix), "w", encoding="utf-8") as f:
                f.write(cs.store_file(store))
    print(len(cases))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
