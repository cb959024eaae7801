#!/usr/bin/env python3
"""A model of the remote functions' parameter rules, judging what the library restored and stored
for seeded stores (one JSON line each: the store's text members, its nested keys, and the
package installation's and system update's stored parameters or null).

package installation: "initiator", "fileName" and "signature" non-empty texts, "product" any
text or absent, "fileSize" a whole decimal integer from 0 to 4 GiB; stored back with "product"
only when present. system update: a non-empty "initiator".
Usage: zna_admin_rexec_options_model.py CASES
"""
import json
import re
import sys

SIZE_MAX = 1 << 32
INT64 = (-(1 << 63), (1 << 63) - 1)


def integer(text):
    if not re.fullmatch(r"-?[0-9]+", text):
        return None
    value = int(text)
    return value if INT64[0] <= value <= INT64[1] else None


def package(members):
    for key in ("initiator", "fileName", "signature"):
        if not members.get(key):
            return None
    size = integer(members["fileSize"]) if "fileSize" in members else None
    if size is None or not 0 <= size <= SIZE_MAX:
        return None
    out = {"fileName": members["fileName"], "fileSize": str(size), "initiator": members["initiator"],
           "signature": members["signature"]}
    if "product" in members:
        out["product"] = members["product"]
    return out


def update(members):
    return {"initiator": members["initiator"]} if members.get("initiator") else None


def main():
    failures = []
    count = 0
    with open(sys.argv[1], encoding="utf-8") as cases:
        for line in cases:
            case = json.loads(line)
            count += 1
            members = case["in"]
            for name, model in (("package", package), ("update", update)):
                want = model(members)
                if want != case[name]:
                    failures.append(f"seed {case['seed']} {name}: store {members} nested {case['nested']}: "
                                    f"model {want}, library {case[name]}")
    for failure in failures[:20]:
        print(failure)
    if failures:
        print(f"{len(failures)} of {count} stores disagree")
        return 1
    print(f"{count} stores agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
