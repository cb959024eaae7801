#!/usr/bin/env python3
"""A second implementation of the networking module's six configuration migrations, written from
their rules alone, for the migration tests of zentrelad-in-test. The update documents, the store
file format and the component system's own migrations (which run in the same table) come from the
component system's peer, test/cs/cs_update_peer.py.

  in_csupdate_peer.py cases DIR SEED COUNT   writes, for the fixed cases and COUNT random ones,
                                             DIR/<case>.old (an old configuration file),
                                             DIR/<case>.new (the store after every migration) and
                                             DIR/<case>.states (each rewritten interface's state as
                                             the interface state type restores it, see states())

Stores are dicts or lists (array stores); members are stores, bools, ints or strs."""

import copy
import os
import random
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cs"))
import cs_update_peer as cs  # noqa: E402

LOOPBACK_ONLY = "IN_FLAG_LOOPBACK_ONLY"
DEFAULT_ENTRY_FLAGS = "IN_FILTER_ENTRY_FLAG_ADDRESS|IN_FILTER_ENTRY_FLAG_DNS_QUERY_ADDRESSES"

OLD_TLS_FLAGS = ["IN_TLS_FLAG_DISABLE_TLS_V1", "IN_TLS_FLAG_DISABLE_TLS_V1_1", "IN_TLS_FLAG_DISABLE_TLS_V1_2",
                 "IN_TLS_FLAG_DISABLE_TLS_V1_3", "IN_TLS_FLAG_DISABLE_DTLS_V1", "IN_TLS_FLAG_DISABLE_DTLS_V1_2",
                 "IN_TLS_FLAG_DONT_DEMAND_CLIENT_CERTIFICATE", "IN_TLS_FLAG_DONT_VALIDATE_CLIENT_CERTIFICATE",
                 "IN_TLS_FLAG_DONT_VALIDATE_SERVER_CERTIFICATE", "IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME",
                 "IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES", "IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE"]
NEW_TLS_FLAGS = OLD_TLS_FLAGS[:6] + ["IN_TLS_FLAG_INCLUDE_INSECURE_CIPHER_SUITES"]
CERTIFICATE_FLAGS = ["IN_TLS_CERTIFICATE_FLAG_DONT_DEMAND_CLIENT", "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_CLIENT",
                     "IN_TLS_CERTIFICATE_FLAG_DONT_VALIDATE_SERVER", "IN_TLS_CERTIFICATE_FLAG_DISABLE_SUBJECT_CHECKS",
                     "IN_TLS_CERTIFICATE_FLAG_DISABLE_WILDCARD_PROCESSING", "IN_TLS_CERTIFICATE_FLAG_GENERATE_AD_HOC"]

OLD_INTERFACE_KEYS = ("displayName", "state", "eui48Address", "mtu", "linkSpeedReceive", "linkSpeedTransmit",
                      "unicastAddresses")
MOVED_KEYS = (("displayName", "displayName"), ("mtu", "layer2Mtu"), ("linkSpeedReceive", "layer2SpeedReceive"),
              ("linkSpeedTransmit", "layer2SpeedTransmit"))
STATUS = {"IN_SYSTEM_INTERFACE_STATE_DOWN": "IN_NW_INTERFACE_STATUS_DOWN",
          "IN_SYSTEM_INTERFACE_STATE_UP": "IN_NW_INTERFACE_STATUS_UP"}


def is_store(member):
    return isinstance(member, (dict, list))


def text(member):
    """The text of a value member (what the store's value getter gives), None for a store."""
    if member is None or is_store(member):
        return None
    if isinstance(member, bool):
        return "true" if member else "false"
    return str(member)


def bool_of(member):
    """The boolean a value reads as: the words true and false, or a number (non-zero is true)."""
    t = text(member)
    t = t.strip() if t is not None else None
    if t in ("true", "false"):
        return t == "true"
    if t is not None and re.fullmatch(r"[0-9]+(\.[0-9]+)?", t):
        return float(t) != 0
    return None


def store_members(store):
    """(position, member) of a store in member order: a dict by address, a list by index."""
    if isinstance(store, list):
        return list(enumerate(store))
    return [(key, store[key]) for key in sorted(store)]


# Addresses and networks

def parse_v4(t):
    fields = t.split(".", 3)
    if len(fields) != 4 or not all(re.fullmatch(r"[0-9]+", f) and int(f) <= 255 for f in fields):
        return None
    return bytes(int(f) for f in fields)


def parse_v6(t):
    if t == "::":
        return bytes(16)
    halves = t.split("::")
    if len(halves) > 2:
        return None
    parts = [h.split(":") if h else [] for h in halves]
    last = parts[-1]
    if last and parse_v4(last[-1]) is not None:
        b = parse_v4(last[-1])
        last[-1:] = ["%02X%02X" % (b[0], b[1]), "%02X%02X" % (b[2], b[3])]
    fields = parts[0] + (["0"] * (8 - len(parts[0]) - len(parts[1])) + parts[1] if len(parts) == 2 else [])
    if len(parts) == 2 and len(parts[0]) + len(parts[1]) > 7:
        return None
    if len(fields) != 8 or not all(re.fullmatch(r"[0-9A-Fa-f]{1,4}", f) for f in fields):
        return None
    return b"".join(int(f, 16).to_bytes(2, "big") for f in fields)


def parse_address(t):
    t = t.strip()
    return parse_v4(t) or parse_v6(t)


def address_text(b):
    if len(b) == 4:
        return ".".join(str(x) for x in b)
    groups = [b[i] * 256 + b[i + 1] for i in range(0, 16, 2)]
    best, best_len, i = -1, 0, 0
    while i < 8:
        if groups[i] == 0:
            j = i
            while j < 8 and groups[j] == 0:
                j += 1
            if j - i > best_len:
                best, best_len = i, j - i
            i = j
        else:
            i += 1
    hexes = ["%X" % g for g in groups]
    if best < 0:
        return ":".join(hexes)
    return ":".join(hexes[:best]) + "::" + ":".join(hexes[best + best_len:])


def parse_network(t):
    """(address bytes with host bits cleared, prefix or None), or None."""
    parts = t.split("/", 2)
    if len(parts) > 2:
        return None
    address = parse_address(parts[0])
    if address is None:
        return None
    prefix = None
    if len(parts) == 2:
        if not re.fullmatch(r"-?[0-9]+", parts[1]) or not -1 <= int(parts[1]) <= 8 * len(address):
            return None
        prefix = int(parts[1]) if int(parts[1]) >= 0 else None
    if prefix is not None:
        value = int.from_bytes(address, "big")
        bits = 8 * len(address)
        value &= ((1 << bits) - 1) ^ ((1 << (bits - prefix)) - 1)
        address = value.to_bytes(len(address), "big")
    return address, prefix


def network_text(network):
    address, prefix = network
    return address_text(address) if prefix is None else "%s/%d" % (address_text(address), prefix)


# Flag words

def parse_flags(names, t):
    word = 0
    for part in t.split("|"):
        part = part.strip()
        if part in names:
            word |= 1 << names.index(part)
        elif re.fullmatch(r"[0-9]+", part):
            word |= int(part) & ((1 << len(names)) - 1)
        elif re.match(r"[0-9]+", part):
            # A number followed by other text counts whole, unnamed bits included.
            word |= int(re.match(r"[0-9]+", part).group())
    return word


def generate_flags(names, word):
    return "|".join(name for bit, name in enumerate(names) if word >> bit & 1)


# The six migrations

def frame(doc, last_major, version, rewrite):
    major = cs.module_major(doc, "in")
    if major is not None and major > last_major:
        return
    rewrite(doc)
    cs.set_module_version(doc, "in", version)


def each(doc, sort, rewrite_config):
    """Every object of the sort written back, its configuration passed through rewrite_config."""
    for name, obj in cs.list_objects(doc, sort):
        obj["config"] = rewrite_config(obj["config"])
        cs.set_object(doc, name, obj)


def stack_20130104(config):
    disable = bool_of(config.get("disableReverseDnsLookup"))
    if disable is None:
        return config
    dns = config.get("dnsOptions")
    dns = copy.deepcopy(dns) if isinstance(dns, dict) else {}
    dns["disableQueryDomainNames"] = disable
    config = dict(config, dnsOptions=dns)
    del config["disableReverseDnsLookup"]
    return config


def access_tool_20171013(doc):
    objects = cs.sub(doc, "objects")
    entry = objects.get("ipcAccessToolInitializeInStack") if objects is not None else None
    obj = cs.read_entry(entry) if isinstance(entry, dict) else None
    if obj is None or len(obj["config"]) != 1 or text(obj["config"].get("interface")) is None:
        return
    obj["config"] = {"flags": LOOPBACK_ONLY}
    cs.set_object(doc, "ipcAccessToolInitializeInStack", obj)


def tls_20180703(config):
    if is_store(config.get("privateKey")) or not is_store(config.get("rsaPrivateKey")):
        return config
    config = dict(config, privateKey=config["rsaPrivateKey"])
    del config["rsaPrivateKey"]
    return config


def filter_20190306(config):
    entries = config.get("entries")
    if not is_store(entries):
        return config
    entries = copy.copy(entries)
    for key, entry in store_members(entries):
        if isinstance(entry, dict) and text(entry.get("flags")) is None:
            entries[key] = dict(entry, flags=DEFAULT_ENTRY_FLAGS)
    return dict(config, entries=entries)


def tls_20200204(config):
    flags = text(config.get("flags"))
    if flags is None or text(config.get("certificateFlags")) is not None:
        return config
    old = parse_flags(OLD_TLS_FLAGS, flags)
    new = (old & 0x3F) | ((old & 0x400) >> 4)
    certificate = ((old >> 6) & 0xF) | ((old & 0x800) >> 6)
    return dict(config, flags=generate_flags(NEW_TLS_FLAGS, new),
                certificateFlags=generate_flags(CERTIFICATE_FLAGS, certificate))


def stack_20200219(config):
    address, bits = text(config.get("address")), text(config.get("addressMatchingBits"))
    if text(config.get("network")) is not None or address is None or bits is None:
        return config
    network = parse_network("%s/%s" % (address, bits))
    if network is None:
        return config
    config = dict(config, network=network_text(network))
    del config["address"], config["addressMatchingBits"]
    return config


def interface_20200219(entry):
    state = {}
    for old, new in MOVED_KEYS:
        if text(entry.get(old)) is not None:
            state[new] = entry[old]
    status = STATUS.get(text(entry.get("state")))
    if status is not None:
        state["status"] = status
    mac = text(entry.get("eui48Address"))
    if mac is not None:
        state["layer2Addresses"] = [{"mac": mac, "type": "IN_NW_ADDRESS_TYPE_MAC"}]
    addresses, networks = [], []
    unicast = entry.get("unicastAddresses")
    for _, member in store_members(unicast) if is_store(unicast) else []:
        t = text(member)
        network = parse_network(t) if t is not None else None
        if network is None:
            continue
        if network[1] is None:
            address = network[0]
        else:
            address = parse_address(t.split("/", 1)[0])
            networks.append(network_text(network))
        addresses.append(address_text(address))
    if addresses:
        state["layer3UnicastAddresses"] = addresses
    if networks:
        state["layer3Networks"] = networks
    entry = {k: v for k, v in entry.items() if k not in OLD_INTERFACE_KEYS}
    entry["state"] = state
    return entry


def info_20200219(doc):
    modules = cs.sub(doc, "modules")
    in_ = cs.sub(modules, "in") if modules is not None else None
    info = cs.sub(in_, "info") if in_ is not None else None
    interfaces = info.get("interfaces") if info is not None else None
    if not is_store(interfaces):
        return
    interfaces = copy.copy(interfaces)
    for key, entry in store_members(interfaces):
        if isinstance(entry, dict) and not is_store(entry.get("state")):
            interfaces[key] = interface_20200219(entry)
    doc["modules"] = dict(modules, **{"in": dict(in_, info=dict(info, interfaces=interfaces))})


def migrate(doc, later=()):
    """Every migration of the table in date order; later: migrations of modules built on this one,
    dated between these and the component system's second, in date order."""
    cs.migrate_20000101(doc)
    frame(doc, 2, "3.0", lambda d: each(d, "IN_STACK", stack_20130104))
    frame(doc, 7, "8.0", access_tool_20171013)
    frame(doc, 8, "9.0", lambda d: each(d, "IN_TLS_STACK", tls_20180703))
    frame(doc, 10, "11.0", lambda d: each(d, "IN_FILTER", filter_20190306))
    frame(doc, 11, "12.0", lambda d: each(d, "IN_TLS_STACK", tls_20200204))
    frame(doc, 12, "13.0", lambda d: (each(d, "IN_STACK", stack_20200219), info_20200219(d)))
    for later_migration in later:
        later_migration(doc)
    cs.migrate_20240402(doc)
    return doc


# What the interface state type makes of a rewritten entry's "state"

def mac_text(t):
    parts = t.split(":") if t.count(":") == 5 else t.split("-") if t.count("-") == 5 else []
    if len(parts) != 6 or not all(re.fullmatch(r"[0-9A-Fa-f]+", p) and int(p, 16) <= 255 for p in parts):
        return None
    return ":".join("%02X" % int(p, 16) for p in parts)


def unicast(address):
    multicast = address[0] >= 224 and address[0] < 240 if len(address) == 4 else address[0] == 0xFF
    return any(address) and not multicast


def restored(state):
    """The state as the restore function reads it, in a form the test builds from the restored
    value: display name, status, the three numbers, and the sets as sorted texts."""
    out = {}
    if text(state.get("displayName")) is not None:
        out["displayName"] = text(state["displayName"])
    if state.get("status") in STATUS.values():
        out["status"] = state["status"]
    for key in ("layer2Mtu", "layer2SpeedReceive", "layer2SpeedTransmit"):
        t = text(state.get(key))
        if t is not None and re.fullmatch(r"[0-9]+", t) and int(t) < 1 << 63:
            out[key] = int(t)
    macs = {mac_text(a["mac"]) for a in state.get("layer2Addresses", []) if mac_text(a["mac"])}
    addresses = {address_text(parse_address(a)) for a in state.get("layer3UnicastAddresses", [])
                 if unicast(parse_address(a))}
    networks = set(state.get("layer3Networks", []))
    out["macs"], out["addresses"], out["networks"] = sorted(macs), sorted(addresses), sorted(networks)
    return out


def states(old, new):
    """The restored states of the interface entries the migration rewrote, in order."""
    try:
        before = old["modules"]["in"]["info"]["interfaces"]
        after = new["modules"]["in"]["info"]["interfaces"]
    except (KeyError, TypeError):
        return {}
    if not is_store(before):
        return {}
    rewritten = [restored(after[key]["state"]) for key, entry in store_members(before)
                 if isinstance(entry, dict) and not is_store(entry.get("state"))
                 and isinstance(after[key].get("state"), dict)]
    return {"interfaces": rewritten} if rewritten else {}


# Cases

def entry(sort, config=None, **members):
    return cs.entry(sort, config, **members)


def interfaces_doc(interfaces, version=None, **objects):
    doc = {"modules": {"in": {"info": {"interfaces": interfaces, "other": "kept"}, "x": "1"}, "tr": {"v": "1"}}}
    if version is not None:
        doc["modules"]["in"]["version"] = version
    if objects:
        doc["objects"] = objects
    return doc


OLD_INTERFACE = {"identifier": "eth0", "displayName": "Ethernet 1", "state": "IN_SYSTEM_INTERFACE_STATE_UP",
                 "eui48Address": "00:1a:2B:3c:4D:5e", "mtu": 1500, "linkSpeedReceive": "1000000000",
                 "linkSpeedTransmit": 100000000,
                 "unicastAddresses": ["192.168.1.5/24", "10.0.0.1", "fe80::1:2/64", "2001:db8::7", "300.1.1.1",
                                      "1.2.3.4/33", "abc", {"not": "text"}, "224.0.0.1"]}


def fixed_objects():
    tls = "IN_TLS_STACK"
    return {
        # 2013-01-04
        "stackReverse": entry("IN_STACK", {"disableReverseDnsLookup": True}, trMark=True, other={"x": "1"}),
        "stackReverseText": entry("IN_STACK", {"disableReverseDnsLookup": "false",
                                               "dnsOptions": {"timeout": "5", "disableQueryDomainNames": True}}),
        "stackReverseNotBool": entry("IN_STACK", {"disableReverseDnsLookup": "maybe"}, trMark=False),
        "stackDnsText": entry("IN_STACK", {"disableReverseDnsLookup": True, "dnsOptions": "text"}),
        "stackWrapped": cs.wrapped("CS_WRAPPED_MODE_DISABLED", "IN_STACK",
                                   {"disableReverseDnsLookup": True, "address": "10.1.0.0",
                                    "addressMatchingBits": "16"}, trMark=True, comment="c"),
        # 2020-02-19 stacks
        "stackNet": entry("IN_STACK", {"address": "10.1.0.0", "addressMatchingBits": "16"}, trMark=True),
        "stackNetHost": entry("IN_STACK", {"address": "10.1.2.3", "addressMatchingBits": 8}),
        "stackNet99": entry("IN_STACK", {"address": "10.1.0.0", "addressMatchingBits": "99"}, trMark=True),
        "stackNetMinus": entry("IN_STACK", {"address": "10.1.2.3", "addressMatchingBits": "-1"}),
        "stackNetV6": entry("IN_STACK", {"address": "2001:DB8:0:0:1::1", "addressMatchingBits": "48"}),
        "stackNetBad": entry("IN_STACK", {"address": "host.example", "addressMatchingBits": "8"}),
        "stackNetHas": entry("IN_STACK", {"network": "10.0.0.0/8", "address": "10.1.0.0",
                                          "addressMatchingBits": "16"}),
        "stackNetAlone": entry("IN_STACK", {"address": "10.1.0.0"}),
        "stackNetSlash": entry("IN_STACK", {"address": "10.1.0.0/8", "addressMatchingBits": "16"}),
        # 2017-10-13
        "ipcAccessToolInitializeInStack": entry("IN_STACK", {"interface": "lo"}, trMark=True, comment="tool"),
        # 2018-07-03 and 2020-02-04
        "tlsKey": entry(tls, {"rsaPrivateKey": {"pem": "x"}, "flags": "IN_TLS_FLAG_DISABLE_TLS_V1|"
                              "IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME|IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE"},
                        trMark=True),
        "tlsBothKeys": entry(tls, {"rsaPrivateKey": {"pem": "old"}, "privateKey": {"pem": "new"}}),
        "tlsKeyText": entry(tls, {"rsaPrivateKey": "text", "flags": " 1024 | IN_TLS_FLAG_UNKNOWN |"
                                  "IN_TLS_FLAG_DONT_DEMAND_CLIENT_CERTIFICATE"}),
        "tlsCertFlags": entry(tls, {"flags": "IN_TLS_FLAG_DONT_VALIDATE_HOSTNAME", "certificateFlags": ""},
                              trMark=True),
        "tlsNoFlags": entry(tls, {"other": "1"}),
        "tlsEmptyFlags": entry(tls, {"flags": ""}),
        "tlsFlagsStore": entry(tls, {"flags": {"a": "1"}}),
        "tlsWrapped": cs.wrapped("CS_WRAPPED_MODE_FALLBACK", tls, {"flags": "4095"}, trMark=True),
        "tlsLower": entry(tls, {"flags": "in_tls_flag_disable_tls_v1|IN_TLS_FLAG_DISABLE_DTLS_V1_2"}),
        # 2019-03-06
        "filter": entry("IN_FILTER", {"entries": {"0": {"address": "10.0.0.1"},
                                                  "1": {"address": "10.0.0.2", "flags": "IN_FILTER_ENTRY_FLAG_DNS_QUERY_SRV"},
                                                  "2": "text", "10": {"flags": {"x": "1"}}},
                                      "other": "1"}, trMark=True),
        "filterNoEntries": entry("IN_FILTER", {"x": "1"}, trMark=True),
        "filterEntriesText": entry("IN_FILTER", {"entries": "none"}),
        "filterWrapped": cs.wrapped("CS_WRAPPED_MODE_DISABLED_HERE", "IN_FILTER",
                                    {"entries": {"0": {}}}, trMark=True),
        "stubFilter": cs.stub(entry("IN_FILTER", {"entries": {"0": {"address": "1.2.3.4"}}}, trMark=True)),
        "otherSort": entry("IN_QOS_STACK", {"disableReverseDnsLookup": True, "flags": "1"}, trMark=True),
    }


def fixed_cases():
    objects = fixed_objects()
    tool_variants = {
        "tool-address": {"interface": "lo", "address": "127.0.0.1"},
        "tool-eth": {"interface": "eth0"},
        "tool-store": {"interface": {"name": "lo"}},
        "tool-other": {"address": "127.0.0.1"},
        "tool-empty": {},
    }
    cases = {}
    for label, version in [("missing", None), ("2.0", "2.0"), ("7.0", "7.0"), ("8.0", "8.0"), ("10.0", "10.0"),
                           ("11.0", "11.0"), ("12.0", "12.0"), ("13.0", "13.0"), ("20.0", "20.0"),
                           ("bad", "twelve")]:
        doc = interfaces_doc([copy.deepcopy(OLD_INTERFACE)], **objects)
        if version is not None:
            doc["modules"]["in"]["version"] = version
        cases["fixed-" + label] = doc
    for label, config in tool_variants.items():
        cases[label] = {"objects": {"ipcAccessToolInitializeInStack": entry("IN_STACK", config, trMark=True)}}
    cases["tool-wrapped"] = {"objects": {"ipcAccessToolInitializeInStack": cs.wrapped(
        "CS_WRAPPED_MODE_DISABLED", "IN_STACK", {"interface": "lo"}, trMark=True)}}
    cases["nothing"] = {}
    cases["objects-text"] = {"objects": "text", "modules": {"in": {"version": "1.0"}}}
    interfaces = [
        {"identifier": "lo", "state": "IN_SYSTEM_INTERFACE_STATE_DOWN", "unicastAddresses": {"0": "127.0.0.1/8"}},
        {"identifier": "new", "state": {"status": "IN_NW_INTERFACE_STATUS_UP", "flags": ""}},
        {"identifier": "odd", "state": "IN_SYSTEM_INTERFACE_STATE_UNKNOWN", "eui48Address": "zz", "mtu": "big",
         "unicastAddresses": "text", "keep": {"a": "1"}},
        {"identifier": "dash", "eui48Address": "00-1A-2B-3C-4D-5E", "unicastAddresses": ["::1", "::1"]},
        {},
        "notAStore",
    ]
    cases["interfaces-array"] = interfaces_doc(interfaces, "12.0")
    cases["interfaces-dict"] = interfaces_doc({"0": interfaces[0], "1": interfaces[1], "2": interfaces[2]})
    cases["interfaces-text"] = interfaces_doc("none")
    cases["interfaces-missing"] = {"modules": {"in": {"info": {"x": "1"}}}}
    cases["info-missing"] = {"modules": {"in": {"version": "12.0"}}}
    return cases


def random_case(rng):
    def pick(*choices):
        return copy.deepcopy(rng.choice(choices))

    def config():
        members = {}
        for _ in range(rng.randint(0, 4)):
            key = pick("disableReverseDnsLookup", "dnsOptions", "address", "addressMatchingBits", "network",
                       "rsaPrivateKey", "privateKey", "flags", "certificateFlags", "entries", "interface", "x")
            members[key] = pick(True, "false", "10.1.0.0", "16", "99", "2001:db8::", "64", {"a": "1"}, {},
                                "IN_TLS_FLAG_DISABLE_TLS_V1|IN_TLS_FLAG_GENERATE_AD_HOC_CERTIFICATE", "2049",
                                {"0": {"address": "1.2.3.4"}, "1": {"flags": "X"}}, "lo", "")
        return members

    def obj():
        sort = pick("IN_STACK", "IN_FILTER", "IN_TLS_STACK", "IN_QOS_STACK")
        e = entry(sort, config())
        if rng.random() < 0.5:
            e["trMark"] = rng.random() < 0.5
        if rng.random() < 0.2:
            return cs.wrapped(pick(*cs.WRAPPED_MODES), sort, e["config"], trMark=True)
        if rng.random() < 0.1:
            return cs.stub(e)
        return e

    def interface():
        i = {"identifier": "if%d" % rng.randint(0, 9)}
        for key in OLD_INTERFACE_KEYS:
            if rng.random() < 0.5:
                i[key] = copy.deepcopy(OLD_INTERFACE[key])
        if rng.random() < 0.1:
            i["state"] = {"status": "IN_NW_INTERFACE_STATUS_DOWN"}
        return i

    objects = {("ipcAccessToolInitializeInStack" if rng.random() < 0.1 else "o%d" % i): obj()
               for i in range(rng.randint(0, 8))}
    doc = interfaces_doc([interface() for _ in range(rng.randint(0, 3))], **objects)
    version = pick(None, "1.0", "2.0", "3.0", "7.5", "8.0", "10.0", "11.0", "12.0", "13.0")
    if version is not None:
        doc["modules"]["in"]["version"] = version
    return doc


def write_cases(directory, seed, count):
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(seed)
    cases = fixed_cases()
    for i in range(count):
        cases["random-%04d" % i] = random_case(rng)
    for name, doc in cases.items():
        new = migrate(copy.deepcopy(doc))
        for suffix, store in ((".old", doc), (".new", new), (".states", states(doc, new))):
            with open(os.path.join(directory, name + suffix), "w", encoding="utf-8") as f:
                f.write(cs.store_file(store))
    print(len(cases))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
