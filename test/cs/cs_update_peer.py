#!/usr/bin/env python3
"""A second implementation of the update documents and of the component system's two migrations,
written from their rules alone, for the update tests of zentrelad-cs-test.

  cs_update_peer.py cases DIR SEED COUNT   writes DIR/<case>.old (an old configuration file in the
                                           store file format) and DIR/<case>.new (the store after
                                           both migrations) for the fixed cases and COUNT random ones
  cs_update_peer.py bench N FILE           writes a configuration of N objects (stubs and presets)
                                           to FILE and prints the seconds its migration took

Stores are dicts (address -> member) or lists (array stores); a member is a store, a bool
(boolean value), an int (integer value) or a str (plain text)."""

import copy
import os
import random
import re
import sys
import time

WRAPPED_MODES = ["CS_WRAPPED_MODE_FALLBACK", "CS_WRAPPED_MODE_DISABLED", "CS_WRAPPED_MODE_DISABLED_HERE"]
ENTRY_KEYS = ("sort", "config", "protected", "visible", "comment", "metaData")


def upper_case_name_ok(name):
    """An upper-case name: A-Z first, then A-Z and 0-9 with single '_' separators; one '___'
    marker among the first two separators is allowed (internal names)."""
    if not name or not "A" <= name[0] <= "Z":
        return False
    separators, marker, i = 0, False, 0
    while i < len(name):
        c = name[i]
        if "A" <= c <= "Z" or "0" <= c <= "9":
            i += 1
            continue
        if c != "_":
            return False
        run = len(name[i:]) - len(name[i:].lstrip("_"))
        is_marker = run == 3 and not marker and separators < 2
        if run != 1 and not is_marker:
            return False
        marker = marker or is_marker
        separators += 1
        i += run
        if i == len(name):
            return False
    return True


def object_name_ok(name):
    return bool(re.fullmatch(r"[A-Za-z0-9_.\-]+", name))


def major_version(text):
    """The major number of a module version text, or None when it is no version."""
    m = re.fullmatch(r"([0-9]+)(?:#([0-9]+))?\.([0-9]+)(?:#([0-9]+))?", text)
    if not m or any(g is not None and int(g) > 999 for g in (m.group(2), m.group(4))):
        return None
    return int(m.group(1))


def value(store, key):
    v = store.get(key)
    return v if isinstance(v, str) else None


def sub(store, key):
    v = store.get(key)
    return v if isinstance(v, dict) else None


def as_bool(member):
    """The boolean a member reads as: a boolean, or a text that spells one; else None. (The store
    also reads numbers as booleans; the cases use none.)"""
    if isinstance(member, bool):
        return member
    return {"true": True, "false": False}.get(member) if isinstance(member, str) else None


# Update documents

def read_entry(entry):
    sort = value(entry, "sort")
    if sort is None or not upper_case_name_ok(sort):
        return None
    obj = {"mode": -1}
    if sort == "CS_WRAPPED":
        inner = sub(entry, "config")
        if inner is None:
            return None
        mode = value(inner, "mode")
        obj["mode"] = WRAPPED_MODES.index(mode) if mode in WRAPPED_MODES else 0
        sort = value(inner, "sort")
        if sort is None or not upper_case_name_ok(sort):
            return None
        config = sub(inner, "config")
    else:
        config = sub(entry, "config")
    obj["sort"] = sort
    obj["config"] = config if config is not None else {}
    obj["protected"] = as_bool(entry.get("protected")) is True
    obj["visible"] = as_bool(entry.get("visible")) is not False
    obj["comment"] = value(entry, "comment")
    meta = sub(entry, "metaData")
    obj["metaData"] = meta if meta is not None else {}
    obj["others"] = {k: v for k, v in entry.items() if k not in ENTRY_KEYS}
    return obj


def write_entry(obj):
    entry = dict(obj["others"])
    if obj["mode"] >= 0:
        entry["sort"] = "CS_WRAPPED"
        entry["config"] = {"mode": WRAPPED_MODES[obj["mode"]], "sort": obj["sort"], "config": obj["config"]}
    else:
        entry["sort"] = obj["sort"]
        entry["config"] = obj["config"]
    entry["protected"] = obj["protected"]
    entry["visible"] = obj["visible"]
    if obj["comment"] is not None:
        entry["comment"] = obj["comment"]
    entry["metaData"] = obj["metaData"]
    return entry


def list_objects(doc, sort=None):
    result = []
    for name, entry in sorted(sub(doc, "objects").items() if sub(doc, "objects") else []):
        if not isinstance(entry, dict):
            continue
        obj = read_entry(entry)
        if obj is None or (sort is not None and obj["sort"] != sort) or not object_name_ok(name):
            continue
        result.append((name, obj))
    return result


def set_object(doc, name, obj):
    """In place: the documents migrate() gets are its own."""
    objects = sub(doc, "objects")
    if objects is None:
        objects = doc["objects"] = {}
    objects[name] = write_entry(obj)


def module_major(doc, module):
    modules = sub(doc, "modules")
    sub_store = sub(modules, module) if modules is not None else None
    text = value(sub_store, "version") if sub_store is not None else None
    return major_version(text) if text is not None else None


def set_module_version(doc, module, text):
    modules = dict(sub(doc, "modules") or {})
    sub_store = dict(sub(modules, module) or {})
    sub_store["version"] = text
    modules[module] = sub_store
    doc["modules"] = modules


def cs_major(doc):
    return module_major(doc, "cs")


def set_cs_version(doc, text):
    set_module_version(doc, "cs", text)


# The two migrations

def migrate_20000101(doc):
    major = cs_major(doc)
    if major is not None and major > 0:
        return
    for name, stub in list_objects(doc, "CS_STUB"):
        config = stub["config"]
        content = sub(config, "content")
        if value(config, "type") != "CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT" or content is None:
            continue
        contained = read_entry(content)
        if contained is None:
            continue
        contained["mode"] = 1
        set_object(doc, name, contained)
    set_cs_version(doc, "1.0")


def object_information_id(preset):
    return "".join("0" if c in "LZ" else c for c in preset.upper() if c != "-")


def migrate_20240402(doc):
    major = cs_major(doc)
    if major is not None and major > 4:
        return
    for name, obj in list_objects(doc):
        front = sub(obj["metaData"], "zentrelfe")
        if front is None or "objectInformationId" in front:
            continue
        wizard = sub(front, "nodeWizard")
        if wizard is None or value(wizard, "preset") is None:
            continue
        wizard = dict(wizard)
        preset = wizard.pop("preset")
        front = dict(front, nodeWizard=wizard, objectInformationId=object_information_id(preset))
        obj["metaData"] = dict(obj["metaData"], zentrelfe=front)
        set_object(doc, name, obj)
    set_cs_version(doc, "5.0")


def migrate(doc):
    migrate_20000101(doc)
    migrate_20240402(doc)
    return doc


# The store file format: a header naming the content, then the standard text

def quoted(text):
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif ord(c) < 0x20 or 0x7F <= ord(c) < 0xA0 or 0xD800 <= ord(c) < 0xE000:
            out.append("\\%06X" % ord(c))
        else:
            out.append(c)
    return "".join(out) + '"'


def lines(store, level):
    indent = "    " * level
    for key in sorted(store):
        member = store[key]
        if isinstance(member, dict):
            if not member:
                yield "%s%s {}" % (indent, key)
                continue
            yield "%s%s {" % (indent, key)
            yield from lines(member, level + 1)
            yield indent + "}"
        elif isinstance(member, list):
            if not member:
                yield "%s%s []" % (indent, key)
                continue
            yield "%s%s [" % (indent, key)
            yield from items(member, level + 1)
            yield indent + "]"
        else:
            yield "%s%s %s" % (indent, key, scalar(member))


def scalar(member):
    """A value: a bool or an int unquoted (their hints), a text quoted."""
    if isinstance(member, bool):
        return "true" if member else "false"
    return str(member) if isinstance(member, int) else quoted(member)


def items(array, level):
    """The members of an array store (a list), one a line."""
    indent = "    " * level
    for member in array:
        if isinstance(member, dict):
            if not member:
                yield indent + "{}"
                continue
            yield indent + "{"
            yield from lines(member, level + 1)
            yield indent + "}"
        elif isinstance(member, list):
            if not member:
                yield indent + "[]"
                continue
            yield indent + "["
            yield from items(member, level + 1)
            yield indent + "]"
        else:
            yield indent + scalar(member)


def store_file(store):
    separator = "=" * 72
    return "\n".join([separator, "CS_CONFIG", separator] + list(lines(store, 0))) + "\n"


# Cases

def entry(sort, config=None, **members):
    e = {"sort": sort}
    if config is not None:
        e["config"] = config
    e.update(members)
    return e


def wrapped(mode, sort, config=None, **members):
    inner = {}
    if mode is not None:
        inner["mode"] = mode
    if sort is not None:
        inner["sort"] = sort
    if config is not None:
        inner["config"] = config
    return entry("CS_WRAPPED", inner, **members)


def stub(content, stub_type="CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT", **members):
    config = {"type": stub_type}
    if content is not None:
        config["content"] = content
    return entry("CS_STUB", config, **members)


def preset_meta(preset, **front):
    wizard = {"preset": preset} if preset is not None else {}
    return {"zentrelfe": dict({"nodeWizard": wizard}, **front), "frontEndOther": {"x": "1"}}


def with_version(objects, version):
    doc = {"objects": objects, "other": {"kept": "yes"}}
    if version is not None:
        doc["modules"] = {"cs": {"version": version, "config": {}}, "in": {"version": "13.0"}}
    return doc


def fixed_cases():
    stack = {"network": "10.1.0.0/16", "dnsOptions": {"disableQueryDomainNames": True}}
    objects = {
        "stubDisabled": stub(entry("IN_STACK", stack, protected=True, comment="inner", metaData={"m": "1"},
                                   trMark=True, innerOther="kept"),
                             visible=False, comment="outer", trMark=True),
        "stubOtherType": stub(entry("IN_STACK", stack), stub_type="CS_STUB_CONTAINER_TYPE_SOMETHING"),
        "stubNoContent": stub(None),
        "stubBadContent": stub({"sort": "not upper", "config": {}}),
        "stubContentNoSort": stub({"config": {"a": "1"}}),
        "stubWrapped": wrapped("CS_WRAPPED_MODE_DISABLED_HERE", "CS_STUB",
                               {"type": "CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT",
                                "content": entry("IN_FILTER", {"entries": {}})}, trMark=False),
        "stubContentWrapped": stub(wrapped("CS_WRAPPED_MODE_FALLBACK", "IN_QOS_STACK", {"tos": "4"})),
        "alreadyWrapped": wrapped("CS_WRAPPED_MODE_DISABLED", "IN_STACK", stack, trMark=True),
        "wrappedNoMode": wrapped(None, "IN_STACK", {}, metaData=preset_meta("abc-lz9")),
        "wrappedBadMode": wrapped("CS_WRAPPED_MODE_ELSEWHERE", "IN_STACK", None),
        "wrappedNoSort": wrapped("CS_WRAPPED_MODE_DISABLED", None, {}, metaData=preset_meta("x")),
        "plainAll": entry("IN_STACK", stack, visible=True, protected=False, comment="c", trMark=True,
                          metaData=preset_meta("x-l-z")),
        "plainBare": entry("IN_FILTER"),
        "plainTextFlags": entry("IN_FILTER", {}, visible="false", protected="true", metaData="notAStore"),
        "plainOtherFlags": entry("IN_FILTER", "configText", visible="maybe", protected="yes", comment={"a": "1"}),
        "presetDashes": entry("IN_STACK", {}, metaData=preset_meta("---")),
        "presetUnicode": entry("IN_STACK", {}, metaData=preset_meta("stra\u00dfe-z\u00e9")),
        "presetHasId": entry("IN_STACK", {}, metaData=preset_meta("abc", objectInformationId="OLD")),
        "presetIdStore": entry("IN_STACK", {}, metaData=preset_meta("abc", objectInformationId={"a": "1"})),
        "presetNoWizard": entry("IN_STACK", {}, metaData={"zentrelfe": {"other": "1"}}),
        "presetNotText": entry("IN_STACK", {}, metaData={"zentrelfe": {"nodeWizard": {"preset": {"a": "1"}}}}),
        "presetNoFrontEnd": entry("IN_STACK", {}, metaData={"nodeWizard": {"preset": "abc"}}),
        "presetInStub": stub(entry("IN_STACK", {}, metaData=preset_meta("q-z"))),
        "valueMember": "just a text",
        "name.with-dots_and-dashes": entry("IN_STACK", {}, metaData=preset_meta("n")),
        "badSort": entry("in_stack", {}, metaData=preset_meta("n")),
        "emptyEntry": {},
    }
    cases = {}
    for label, version in [("missing", None), ("v0", "0.0"), ("v4", "4.3"), ("v5", "5.0"), ("v6", "6.0"),
                           ("vbad", "x.y")]:
        cases["fixed-" + label] = with_version(objects, version)
    cases["fixed-nothing"] = {}
    cases["fixed-modules-only"] = {"modules": {"in": {"version": "12.0"}}}
    cases["fixed-objects-value"] = {"objects": "text"}
    return cases


def random_case(rng):
    def text():
        return rng.choice(["a", "b-c", "x-l-z", "abc-lz9", "---", "", "L", "zz", "\u00df", "q\"\\"])

    def meta():
        r = rng.random()
        if r < 0.3:
            return preset_meta(text()) if rng.random() < 0.8 else preset_meta(text(), objectInformationId=text())
        if r < 0.4:
            return preset_meta(None)
        return {"m": text()} if rng.random() < 0.5 else {}

    def plain(sort):
        e = entry(sort, {"k": text()} if rng.random() < 0.8 else None)
        for key in ("visible", "protected", "trMark"):
            if rng.random() < 0.5:
                e[key] = rng.random() < 0.5
        if rng.random() < 0.3:
            e["comment"] = text()
        if rng.random() < 0.7:
            e["metaData"] = meta()
        return e

    def obj():
        sort = rng.choice(["IN_STACK", "IN_FILTER", "CS_STUB", "TLS___X", "CS_CONDITION"])
        r = rng.random()
        if r < 0.35:
            inner = plain(sort) if rng.random() < 0.8 else wrapped(rng.choice(WRAPPED_MODES), sort, {})
            s = stub(inner, stub_type=rng.choice(["CS_STUB_CONTAINER_TYPE_DISABLED_OBJECT"] * 3 + ["OTHER"]))
            for key in ("visible", "trMark", "comment"):
                if rng.random() < 0.3:
                    s[key] = True if key != "comment" else text()
            return s
        if r < 0.5:
            return wrapped(rng.choice(WRAPPED_MODES + [None, "BOGUS"]), sort, {"k": text()}, metaData=meta())
        return plain(sort)

    objects = {"o%d" % i: obj() for i in range(rng.randint(0, 12))}
    return with_version(objects, rng.choice([None, "0.0", "1.0", "4.9", "5.0", "6.1"]))


def write_cases(directory, seed, count):
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(seed)
    cases = fixed_cases()
    for i in range(count):
        cases["random-%04d" % i] = random_case(rng)
    for name, doc in cases.items():
        with open(os.path.join(directory, name + ".old"), "w", encoding="utf-8") as f:
            f.write(store_file(doc))
        with open(os.path.join(directory, name + ".new"), "w", encoding="utf-8") as f:
            f.write(store_file(migrate(copy.deepcopy(doc))))
    print(len(cases))


def bench_document(n):
    objects = {}
    for i in range(n):
        if i % 2:
            objects["o%05d" % i] = stub(entry("IN_STACK", {"k": "v"}, metaData=preset_meta("a-l-z")))
        else:
            objects["o%05d" % i] = entry("IN_FILTER", {"k": "v"}, trMark=True, metaData=preset_meta("abc-lz9"))
    return {"objects": objects}


def bench(n, path):
    doc = bench_document(n)
    with open(path, "w", encoding="utf-8") as f:
        f.write(store_file(doc))
    start = time.perf_counter()
    migrate(doc)
    print("%.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    if sys.argv[1] == "cases":
        write_cases(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "bench":
        bench(int(sys.argv[2]), sys.argv[3])
