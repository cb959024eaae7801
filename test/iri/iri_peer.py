#!/usr/bin/python3
"""Seeded cases and Python's answers for the iri tests: one case per line, fields tab-separated,
each field the hexadecimal digits of its UTF-8 bytes (so any text survives the pipe)."""
import ipaddress
import random
import re
import sys
import urllib.parse


def emit(*fields):
    print("\t".join(f.encode("utf-8").hex() for f in fields))


def ip_candidates(rng, count):
    hexdigits = "0123456789abcdefABCDEF"

    def h16():
        n = 5 if rng.random() < 0.02 else rng.choice([1, 1, 2, 3, 4, 4])
        return "".join(rng.choice(hexdigits) for _ in range(n))

    def octet():
        r = rng.random()
        if r < 0.03:
            return "0" + str(rng.randrange(100))
        if r < 0.06:
            return str(rng.randrange(256, 1000))
        return str(rng.randrange(256))

    def v4():
        return ".".join(octet() for _ in range(rng.choice([4, 4, 4, 4, 4, 3, 5])))

    def v6():
        groups = [h16() for _ in range(rng.choice([5, 6, 7, 8, 8, 8, 9]))]
        if rng.random() < 0.3:
            groups[-2:] = [v4()]
        if rng.random() < 0.7:
            i = rng.randrange(len(groups) + 1)
            j = rng.randrange(i, len(groups) + 1)
            left = ":".join(groups[:i])
            right = ":".join(groups[j:])
            return left + "::" + right
        return ":".join(groups)

    def mutate(s):
        s = list(s)
        for _ in range(rng.choice([1, 1, 2])):
            op = rng.randrange(3)
            pos = rng.randrange(len(s) + 1)
            ch = rng.choice(hexdigits + "::..")
            if op == 0:
                s.insert(pos, ch)
            elif op == 1 and s:
                del s[min(pos, len(s) - 1)]
            elif s:
                s[min(pos, len(s) - 1)] = ch
        return "".join(s)

    for _ in range(count):
        r = rng.random()
        if r < 0.2:
            c = "".join(rng.choice(hexdigits + ":::...") for _ in range(rng.randrange(0, 20)))
        elif r < 0.55:
            c = v6()
        elif r < 0.75:
            c = v4()
        else:
            c = mutate(v6() if rng.random() < 0.6 else v4())
        ok4 = ok6 = True
        try:
            ipaddress.IPv4Address(c)
        except ValueError:
            ok4 = False
        try:
            ipaddress.IPv6Address(c)
        except ValueError:
            ok6 = False
        emit(c, "1" if ok4 else "0", "1" if ok6 else "0")


def random_text(rng):
    pools = [
        lambda: chr(rng.randrange(0x20, 0x7F)),
        lambda: chr(rng.randrange(0x00, 0x20)),
        lambda: chr(rng.randrange(0x80, 0x800)),
        lambda: chr(rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0x10000)])),
        lambda: chr(rng.randrange(0x10000, 0x110000)),
        lambda: "%",
    ]
    return "".join(rng.choice(pools)() for _ in range(rng.randrange(0, 24)))


def quote_cases(rng, count):
    for _ in range(count):
        t = random_text(rng)
        emit(t, urllib.parse.quote(t, safe=""))


RUN = re.compile(r"((?:%[0-9A-Fa-f]{2})+)")


def unquote_cases(rng, count):
    for _ in range(count):
        parts = []
        for _ in range(rng.randrange(0, 8)):
            r = rng.random()
            if r < 0.4:
                # Valid UTF-8 of a random character, escaped in either case.
                ch = random_text(rng)[:1] or "a"
                esc = "".join("%%%02X" % b for b in ch.encode("utf-8"))
                parts.append(esc.lower() if rng.random() < 0.3 else esc)
            elif r < 0.55:
                parts.append("%%%02X" % rng.randrange(256))
            elif r < 0.7:
                parts.append(rng.choice(["%", "%4", "%zz", "%%41", "%4g"]))
            else:
                parts.append(random_text(rng)[:3])
        t = "".join(parts)
        valid = True
        for run in RUN.findall(t):
            try:
                bytes.fromhex(run.replace("%", "")).decode("utf-8", "strict")
            except UnicodeDecodeError:
                valid = False
        emit(t, urllib.parse.unquote(t), "1" if valid else "0")


BASES = ["http://a/b/c/d;p?q", "http://a/b/", "http://a", "http://h:8/x/y/z?q#f", "http://u@a/b/c", "http://a/b", "http://@a/b/c"]


def urljoin_cases(rng, count):
    segments = ["g", "h", "x;y", ".", "..", "", "g.", ".g", "..g"]
    for _ in range(count):
        ref = ""
        n = rng.randrange(0, 5)
        if rng.random() < 0.15:
            ref += "//" + rng.choice(["g", "h:1", "u@g", "@g"])
            if n > 0 or rng.random() < 0.5:
                ref += "/"
        elif rng.random() < 0.3:
            ref += "/"
        ref += "/".join(rng.choice(segments) for _ in range(n))
        if rng.random() < 0.3:
            ref += "?" + rng.choice(["", "y", "y/../z"])
        if rng.random() < 0.2:
            ref += "#" + rng.choice(["", "s", "s/../x"])
        base = rng.choice(BASES)
        emit(base, ref, urllib.parse.urljoin(base, ref))


def main():
    mode, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    {"ip": ip_candidates, "quote": quote_cases, "unquote": unquote_cases, "urljoin": urljoin_cases}[mode](rng, count)


main()
