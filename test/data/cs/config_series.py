#!/usr/bin/python3
"""A seeded series of configuration files and the object table each should leave behind.

generate DIR SEED STEPS: writes DIR/step-N.qjconfig (N = 0 .. STEPS-1) and DIR/expected-N.json,
  the table after applying steps 0 .. N in order: name -> sort, visible, protected, trMark,
  comment (when set) and the configuration with private data.
check DIR STEPS: compares DIR/actual-N.json (the test's records) and DIR/saved-N.json (the objects
  of the file the test saved and loaded again) with the expectation; prints what differs.

The sorts the test registers: IN_ROUTE makes its objects from any configuration and keeps it;
IN_FILTER declines; every other valid sort name has no backend. What cannot be made lives on as
CS_WRAPPED holding the sort name, the mode and the configuration.
"""
import json
import random
import re
import sys

FALLBACK, DISABLED, DISABLED_HERE = "CS_WRAPPED_MODE_FALLBACK", "CS_WRAPPED_MODE_DISABLED", "CS_WRAPPED_MODE_DISABLED_HERE"
MODES = [FALLBACK, DISABLED, DISABLED_HERE]
NAMES = ["a", "b", "c", "d", "route-1", "x.y", "Z_9"]
GOOD_SORTS = ["IN_ROUTE", "IN_FILTER", "IN_ABSENT", "IN___HIDDEN", "CS_WRAPPED"]
BAD_SORTS = ["inRoute", "IN__ROUTE", "IN_ROUTE_", "A_B_C___D", "_IN", "9IN"]


def upper_ok(s):
    """Upper-case names: letters and digits, single underscores, one triple underscore among the
    first two separators, nothing at either end."""
    if not s or not ("A" <= s[0] <= "Z"):
        return False
    separators, marker, i = 0, False, 0
    while i < len(s):
        c = s[i]
        if "A" <= c <= "Z" or "0" <= c <= "9":
            i += 1
            continue
        if c != "_":
            return False
        run = len(s[i:]) - len(s[i:].lstrip("_"))
        is_marker = run == 3 and not marker and separators < 2
        if run != 1 and not is_marker:
            return False
        marker = marker or is_marker
        separators += 1
        i += run
        if i == len(s):
            return False
    return True


def mode_of(text):
    if text in MODES:
        return text
    if text in ("0", "1", "2"):
        return MODES[int(text)]
    return None


def restore_wrapped(cfg):
    sort = cfg.get("sort")
    out = {}
    if isinstance(sort, str) and upper_ok(sort):
        out["sort"] = sort
    mode = cfg.get("mode")
    out["mode"] = (mode_of(mode) if isinstance(mode, str) else None) or FALLBACK
    inner = cfg.get("config")
    out["config"] = inner if isinstance(inner, dict) else {}
    return out


def wrap(sort, cfg):
    return "CS_WRAPPED", {"sort": sort, "mode": FALLBACK, "config": cfg if cfg is not None else {}}


def create(sort, cfg):
    """What the fallback creation makes: (sort used, configuration)."""
    if sort == "IN_ROUTE":
        return "IN_ROUTE", cfg if cfg is not None else {}
    if sort == "CS_WRAPPED":
        opts = restore_wrapped(cfg if cfg is not None else {})
        if opts["mode"] == FALLBACK and opts.get("sort") == "IN_ROUTE":
            return "IN_ROUTE", opts["config"]
        return "CS_WRAPPED", opts
    return wrap(sort, cfg)


def set_config(sort, cfg):
    return restore_wrapped(cfg) if sort == "CS_WRAPPED" else cfg


def bool_or(member, key, default):
    v = member.get(key)
    return v if isinstance(v, bool) else default


def apply(state, config):
    objects = config.get("objects")
    listed = set()
    if isinstance(objects, dict):
        for name, member in objects.items():
            if not isinstance(member, dict):
                continue
            if not member:
                listed.add(name)
                continue
            sort = member.get("sort")
            if not isinstance(sort, str) or not upper_ok(sort):
                continue
            listed.add(name)
            cfg = member.get("config") if isinstance(member.get("config"), dict) else None
            cur = state.get(name)
            if cur and cur["sort"] == sort:
                used, obj_cfg = sort, (set_config(sort, cfg) if cfg is not None else cur["config"])
            else:
                used, obj_cfg = create(sort, cfg)
            entry = {"sort": used, "visible": bool_or(member, "visible", True),
                     "protected": bool_or(member, "protected", False), "trMark": bool_or(member, "trMark", False),
                     "config": obj_cfg}
            comment = member.get("comment")
            if isinstance(comment, (str, bool)):
                entry["comment"] = text_of(comment)
            state[name] = entry
    for name in list(state):
        if name not in listed and not state[name]["protected"]:
            del state[name]


def text_of(v):
    return ("true" if v else "false") if isinstance(v, bool) else str(v)


# ---- writing store text --------------------------------------------------------------------

def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def value_text(v):
    return ("true" if v else "false") if isinstance(v, bool) else quote(v)


def write_members(d, level, lines):
    pad = "    " * level
    width = max((len(k) for k in d), default=0)
    for k in sorted(d):
        v = d[k]
        if isinstance(v, dict):
            if v:
                lines.append(pad + k + " {")
                write_members(v, level + 1, lines)
                lines.append(pad + "}")
            else:
                lines.append(pad + k + " " * (width - len(k) + 1) + "{}")
        else:
            lines.append(pad + k + " " * (width - len(k) + 1) + value_text(v))


def file_text(config, braced, header):
    lines = []
    if header:
        lines += ["=" * 72, "CS_CONFIG", "=" * 72]
    if braced:
        lines.append("{")
        write_members(config, 1, lines)
        lines.append("}")
    else:
        write_members(config, 0, lines)
    return "\n".join(lines) + "\n"


# ---- random configurations -----------------------------------------------------------------

def random_config(rng, with_key=True):
    cfg = {}
    for k in rng.sample(["port", "host", "mtu", "sub"], rng.randint(0, 3)):
        cfg[k] = {"a": str(rng.randint(0, 9))} if k == "sub" else str(rng.randint(0, 9999))
    if with_key and rng.random() < 0.4:
        cfg["privateKey"] = "KEY-%d" % rng.randint(0, 999)
    return cfg


def random_member(rng):
    r = rng.random()
    if r < 0.08:
        return {}
    if r < 0.12:
        return "not a store"
    if r < 0.16:
        return {"visible": True}  # no sort
    member = {}
    if r < 0.24:
        member["sort"] = rng.choice(BAD_SORTS)
    else:
        member["sort"] = rng.choice(GOOD_SORTS + ["IN_ROUTE"] * 3)
    if member["sort"] == "CS_WRAPPED":
        wrapped = {"mode": rng.choice(MODES + ["0", "1", "2", "SLEEPING"])}
        if rng.random() < 0.85:
            wrapped["sort"] = rng.choice(["IN_ROUTE", "IN_FILTER", "IN_ABSENT", "inRoute"])
        if rng.random() < 0.8:
            wrapped["config"] = random_config(rng)
        member["config"] = wrapped
    elif rng.random() < 0.7:
        member["config"] = random_config(rng)
    for key in ("visible", "protected", "trMark"):
        p = rng.random()
        if p < 0.3:
            member[key] = rng.random() < 0.5
        elif p < 0.4:
            member[key] = "yes"
    if rng.random() < 0.3:
        member["comment"] = rng.choice(["first", "with \"quotes\"", "x\\y", ""])
    if rng.random() < 0.2:
        member["metaData"] = {"by": "series"}
    return member


def random_step(rng):
    config = {}
    r = rng.random()
    if r < 0.05:
        return config  # no "objects": every unprotected object goes
    if r < 0.08:
        config["objects"] = "not a store"
        return config
    objects = {}
    for name in rng.sample(NAMES, rng.randint(0, len(NAMES))):
        objects[name] = random_member(rng)
    config["objects"] = objects
    if rng.random() < 0.3:
        config["sorts"] = {"IGNORED": {}}
    return config


def generate(directory, seed, steps):
    rng = random.Random(seed)
    state = {}
    for n in range(steps):
        config = random_step(rng)
        apply(state, config)
        with open("%s/step-%d.qjconfig" % (directory, n), "w") as f:
            f.write(file_text(config, rng.random() < 0.5, rng.random() < 0.8))
        with open("%s/expected-%d.json" % (directory, n), "w") as f:
            json.dump(state, f, sort_keys=True, indent=1)


def normalized(v):
    if isinstance(v, dict):
        return {k: normalized(x) for k, x in v.items()}
    return text_of(v)


def check(directory, steps):
    failures = 0
    for n in range(steps):
        expected = normalized(json.load(open("%s/expected-%d.json" % (directory, n))))
        for what in ("actual", "saved"):
            got = normalized(json.load(open("%s/%s-%d.json" % (directory, what, n))))
            if got != expected:
                failures += 1
                print("step %d, %s:\n  expected %s\n  got      %s" % (n, what, json.dumps(expected, sort_keys=True),
                                                                   json.dumps(got, sort_keys=True)))
                if failures > 3:
                    return 1
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "generate":
        generate(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], int(sys.argv[3])))
    else:
        sys.exit("usage: config_series.py generate DIR SEED STEPS | check DIR STEPS")
