#!/usr/bin/python3
"""A model of the two parsers of a loader's version output, for the versions test: "cases SEED
COUNT" writes COUNT seeded outputs, one a line, tab-separated: the product name, the special
parser's answer, the simple parser's answer (each "-" for none, else version, os and cpu joined
by \\x01), then the output's lines."""
import random
import sys

BLANKS = " \t\r\n\v\f"
OPERATING_SYSTEMS = {"windows": "windows", "debian 7": "debian7", "debian 8": "debian8", "debian 9": "debian9",
                     "debian 10": "debian10", "debian 11": "debian11", "debian 12": "debian12",
                     "debian 13": "debian13", "ubuntu 14.04": "ubuntu1404", "ubuntu 16.04": "ubuntu1604",
                     "ubuntu 18.04": "ubuntu1804", "ubuntu 20.04": "ubuntu2004", "ubuntu 22.04": "ubuntu2204",
                     "ubuntu 24.04": "ubuntu2404", "macosx": "macosx", "rhel 8": "rhel8", "rhel 9": "rhel9"}
HARDWARE = {"x86 (32 bit)": "x32", "x86 (64 bit)": "x64", "raspberry pi 2": "rpi2", "raspberry pi 3": "rpi3",
            "innovaphone": "innovaphone", "generic arm (armhf)": "armhf", "generic arm (arm64)": "arm64",
            "generic mips": "mips", "generic risc-v": "riscv64"}
PRODUCTS = ["zentrel", "zentrelmon", "zentrelad", "zentrelucma", "zentreltr", "zentrelfe"]
KEYS = ["productName: ", "productVersion: ", "osIdentifier: ", "hardwareIdentifier: "]


def lower_ascii(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def identifier(table, text):
    text = text.strip(BLANKS)
    return table.get(lower_ascii(text), "unknown (%s)" % text)


def special(lines, product):
    found = {}
    for line in lines:
        for key, field in zip(KEYS, [None, "version", "os", "cpu"]):
            at = line.find(key)
            if at < 0:
                continue
            value = line[at + len(key):].strip(BLANKS)
            if field is None and value != product:
                return None
            if field:
                found[field] = value
            break
    if all(k in found for k in ("version", "os", "cpu")):
        return found
    return None


def simple(lines, product):
    for line in lines:
        if product not in line or "/" not in line:
            continue
        rest = line[line.index("/") + 1:]
        if " " not in rest:
            continue
        version, rest = rest.split(" ", 1)
        parts = rest.split(",")
        if len(parts) < 4:
            continue
        return {"version": version, "os": identifier(OPERATING_SYSTEMS, parts[1]),
                "cpu": identifier(HARDWARE, parts[2])}
    return None


def answer(found):
    return "-" if found is None else "\x01".join([found["version"], found["os"], found["cpu"]])


def randomize_case(rng, text):
    return "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in text)


def piece(rng, product):
    choice = rng.randrange(12)
    if choice == 0:
        return rng.choice(KEYS)
    if choice == 1:
        return rng.choice(PRODUCTS + [product] * 3)
    if choice == 2:
        return randomize_case(rng, rng.choice(list(OPERATING_SYSTEMS)))
    if choice == 3:
        return randomize_case(rng, rng.choice(list(HARDWARE)))
    if choice == 4:
        return rng.choice(["/", " ", ",", ", ", "  ", "\v", ": "])
    if choice == 5:
        return rng.choice(["1.2.3", "13.0.1-rc1", "é", "ü/ß", "(x)", "unknown"])
    return "".join(rng.choice("abcXYZ019 ,/:.-") for _ in range(rng.randrange(6)))


def line(rng, product):
    shape = rng.randrange(5)
    if shape == 0:
        return rng.choice(KEYS) + rng.choice(["", " "]) + piece(rng, product) + rng.choice(["", " ", "\v"])
    if shape == 1:
        return (product + "/" + piece(rng, product) + " " + piece(rng, product) + "," +
                randomize_case(rng, rng.choice(list(OPERATING_SYSTEMS))) + rng.choice([",", " ,"]) +
                randomize_case(rng, rng.choice(list(HARDWARE))) + rng.choice([",", ",x", ""]))
    return "".join(piece(rng, product) for _ in range(rng.randrange(8)))


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "cases":
        sys.exit("usage: cases SEED COUNT")
    rng = random.Random(int(sys.argv[2]))
    for _ in range(int(sys.argv[3])):
        product = rng.choice(PRODUCTS)
        lines = [line(rng, product) for _ in range(rng.randrange(6))]
        print("\t".join([product, answer(special(lines, product)), answer(simple(lines, product))] + lines))


main()
