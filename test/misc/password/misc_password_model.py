#!/usr/bin/python3
"""A model of the password check: seeded policies and passwords with the flag word the check must
give, one case a line. Usage: misc_password_model.py COUNT SEED

Fields, tab-separated: the seven numbers (minLength maxLength minDigits minCharacters
minLowerCase minUpperCase minSpecial, -1 absent), constraintAreas (-1: default), patterns (0/1),
invalid characters (hex UTF-8, "-" for the default), blacklist items ("substring:ignoreCase:hex"
joined by ",", "-" for none), the password (hex UTF-8), the expected flags."""
import random
import sys
import unicodedata

KEYBOARD_ROWS = [
    "^1234567890\u00df\u00b4",
    "\u00b0!\u0022\u00a7$%&/()=?\u0060",
    "qwertzuiop\u00fc+",
    "QWERTZUIOP\u00dc*",
    "asdfghjkl\u00f6\u00e4#",
    "ASDFGHJKL\u00d6\u00c4\u0027",
    "<yxcvbnm,.-",
    ">YXCVBNM;:_",
    "\u00601234567890-=",
    "~!@#$%^&*()_+",
    "qwertyuiop[]\u005c",
    "QWERTYUIOP{}|",
    "asdfghjkl;'",
    "ASDFGHJKL:\u0022",
    "zxcvbnm,./",
    "ZXCVBNM<>?",
    "\u00601234567890-=",
    "\u00ac!@#$%^&*()_+",
    "qwertyuiop[]",
    "QWERTYUIOP{}",
    "asdfghjkl;'#",
    "ASDFGHJKL:@~",
    "\u005czxcvbnm,./",
    "|ZXCVBNM<>?",
]

TOO_SHORT, TOO_LONG, FEW_DIGITS, FEW_LETTERS, FEW_LOWER, FEW_UPPER, FEW_SPECIAL = 1, 2, 4, 8, 16, 32, 64
FEW_AREAS, PATTERNS, BLACKLIST, INVALID = 128, 256, 512, 1024
DEFAULT_INVALID = "".join(chr(c) for c in range(0x20)) + "\x7f"


def is_letter(ch):
    return unicodedata.category(ch) in ("Lu", "Ll", "Lt", "Lm", "Lo")


def is_number(ch):
    return unicodedata.category(ch) in ("Nd", "Nl", "No")


AREAS = [  # (index of the minimum, flag, class), in the order the check takes them
    (3, FEW_LETTERS, is_letter),
    (4, FEW_LOWER, lambda ch: unicodedata.category(ch) == "Ll"),
    (5, FEW_UPPER, lambda ch: unicodedata.category(ch) == "Lu"),
    (2, FEW_DIGITS, is_number),
    (6, FEW_SPECIAL, lambda ch: not is_letter(ch) and not is_number(ch)),
]


def refuses(item, pw):
    substring, ignore_case, match = item
    a, b = (pw.casefold(), match.casefold()) if ignore_case else (pw, match)
    return b in a if substring else a == b


def trivial(pw):
    if not pw or all(ch == pw[0] for ch in pw):
        return True
    if all(ord(ch) == ord(pw[0]) + i for i, ch in enumerate(pw)):
        return True
    return any(pw in row for row in KEYBOARD_ROWS)


def verify(numbers, areas, patterns, invalid, blacklist, pw):
    flags = 0
    if numbers[0] >= 0 and len(pw) < numbers[0]:
        flags |= TOO_SHORT
    if numbers[1] >= 0 and len(pw) > numbers[1]:
        flags |= TOO_LONG
    configured = met = 0
    area_flags = 0
    for index, flag, counts in AREAS:
        if numbers[index] < 0:
            continue
        configured += 1
        if sum(1 for ch in pw if counts(ch)) < numbers[index]:
            area_flags |= flag
        else:
            met += 1
    if areas < 0:
        areas = sum(1 for index, _, _ in AREAS if numbers[index] > 0)
    if met < min(areas, configured):
        flags |= area_flags | FEW_AREAS
    if patterns and trivial(pw):
        flags |= PATTERNS
    if any(ch in invalid for ch in pw):
        flags |= INVALID
    if any(refuses(item, pw) for item in blacklist):
        flags |= BLACKLIST
    return flags


def pool():
    chars = [chr(c) for c in range(0x20, 0x7F)] * 3
    chars += [chr(c) for c in range(0xA0, 0x100)]
    chars += [chr(c) for c in range(0x370, 0x400)] + ["\u03a3", "\u03c3", "\u03c2"] * 5
    chars += ["\u01c4", "\u01c5", "\u01c6", "\u00bd", "\u216b", "\u00df", "\u1e9e", "\u0130", "\ufb01"] * 3
    chars += [chr(c) for c in range(0x300, 0x370)]
    chars += [chr(c) for c in range(0x20)] + ["\x7f"] + [chr(c) for c in range(0x80, 0xA0)]
    # Only what Unicode 14 has assigned: the check's tables are newer.
    return [ch for ch in chars if unicodedata.category(ch) != "Cn"]


def vary_case(rng, text):
    return "".join(ch.upper() if rng.random() < 0.5 else ch.lower() for ch in text)


def password(rng, chars):
    kind = rng.randrange(6)
    if kind == 0:  # a keyboard run, sometimes spoilt
        row = rng.choice(KEYBOARD_ROWS)
        start = rng.randrange(len(row))
        pw = row[start:start + rng.randrange(1, 8)]
        if rng.random() < 0.3:
            pw = vary_case(rng, pw) if rng.random() < 0.5 else pw + rng.choice(chars)
        return pw
    if kind == 1:  # an ascending run
        first = ord(rng.choice("aA0\u03b1\u00c0"))
        return "".join(chr(first + i) for i in range(rng.randrange(1, 6)))[:: 1 if rng.random() < 0.8 else -1]
    if kind == 2:
        return rng.choice(chars) * rng.randrange(0, 5)
    return "".join(rng.choice(chars) for _ in range(rng.randrange(0, 14)))


def blacklist(rng, chars, pw):
    items = []
    for _ in range(rng.choice((0, 0, 1, 2, 3))):
        kind = rng.randrange(5)
        if kind == 0 and pw:
            start = rng.randrange(len(pw))
            match = pw[start:start + rng.randrange(1, len(pw) - start + 1)]
        elif kind == 1:
            match = vary_case(rng, pw)
        elif kind == 2:
            match = pw.upper() if rng.random() < 0.5 else pw.casefold()
        elif kind == 3:
            match = "" if rng.random() < 0.3 else "".join(rng.choice(chars) for _ in range(rng.randrange(1, 4)))
        else:
            match = pw + rng.choice(chars)
        items.append((rng.random() < 0.5, rng.random() < 0.6, match))
    return items


def hexed(text):
    return text.encode("utf-8").hex()


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    chars = pool()
    out = []
    for _ in range(count):
        numbers = [rng.randrange(0, 16) if rng.random() < 0.3 else -1 for _ in range(2)]
        numbers += [rng.randrange(0, 5) if rng.random() < 0.45 else -1 for _ in range(5)]
        areas = rng.randrange(0, 6) if rng.random() < 0.4 else -1
        patterns = rng.random() < 0.5
        invalid = None
        if rng.random() < 0.3:
            invalid = "".join(rng.choice(chars) for _ in range(rng.randrange(0, 6)))
        pw = password(rng, chars)
        items = blacklist(rng, chars, pw)
        flags = verify(numbers, areas, patterns, DEFAULT_INVALID if invalid is None else invalid, items, pw)
        fields = [str(n) for n in numbers] + [str(areas), str(int(patterns))]
        fields.append("-" if invalid is None else hexed(invalid))
        fields.append(",".join("%d:%d:%s" % (s, i, hexed(m)) for s, i, m in items) or "-")
        fields += [hexed(pw), str(flags)]
        out.append("\t".join(fields))
    sys.stdout.write("\n".join(out) + "\n")


main()
