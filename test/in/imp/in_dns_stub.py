# A stub DNS server for the resolver tests, Python's standard library only: UDP on 127.0.0.1:53
# inside the test's own network namespace, a thread per question, answers from the fixed zone
# below. Each question is logged on arrival ("Q") and when answered ("R") with time.monotonic()
# (CLOCK_MONOTONIC, as the test reads it) to the log file given as the only argument; "ready" on
# standard output once the socket is bound. Standard input takes "down" (questions are logged and
# left waiting, an outage to the resolver) and "up" (they are answered again, the waiting ones
# too), "nxdomain <name>" (the name no longer exists), "nodata <name>" (it has no records) and
# "zone <name>" (as in the zone again), each logged as "C" once in force; the stub ends when it
# closes.
import os
import socket
import struct
import sys
import threading
import time

A, PTR, CNAME, AAAA, SRV = 1, 12, 5, 28, 33
TYPE_NAMES = {A: "A", PTR: "PTR", CNAME: "CNAME", AAAA: "AAAA", SRV: "SRV"}
NOERROR, SERVFAIL, NXDOMAIN = 0, 2, 3

# name -> {type: [data]}, data as the test expects to read it back. "delay" is seconds to wait.
ZONE = {
    "dual.test": {A: ["192.0.2.7", "192.0.2.5"], AAAA: ["2001:db8::5"]},
    "ipc.test": {A: ["127.0.0.1"]},
    "v6only.test": {AAAA: ["2001:db8::6"]},
    "dups.test": {A: ["192.0.2.9", "192.0.2.9", "192.0.2.8"]},
    "xn--bcher-kva.test": {A: ["192.0.2.80"]},
    "cname-only.test": {CNAME: ["dual.test"]},
    "slow-a1.test": {A: ["192.0.2.21"], "delay": 0.5},
    "slow-a2.test": {A: ["192.0.2.22"], "delay": 0.5},
    "slow-child.test": {A: ["192.0.2.23"], "delay": 1.0},
    # Under the resolver's 2 s time-out of the fixture, so that it answers rather than fails.
    "slow-map.test": {A: ["192.0.2.31"], AAAA: ["2001:db8::31"], "delay": 1.5},
    "5.2.0.192.in-addr.arpa": {PTR: ["ptr-host.test"]},
    "6.2.0.192.in-addr.arpa": {PTR: ["xn--bcher-kva.test"]},
    # A loopback address that /etc/hosts does not name, for the IPC initialize tool.
    "5.0.0.127.in-addr.arpa": {PTR: ["ipc-host.test"]},
    "_sip._udp.example.test": {SRV: [(20, 0, 5062, "c.example.test"), (10, 60, 5060, "a.example.test"),
                                     (10, 40, 5061, "b.example.test")]},
    "_dup._tcp.example.test": {SRV: [(10, 5, 5070, "d.example.test"), (10, 5, 5070, "d.example.test")]},
    "_cname._tcp.example.test": {CNAME: ["_sip._udp.example.test"]},
    "_slow1._udp.example.test": {SRV: [(1, 1, 1001, "s1.example.test")], "delay": 0.5},
    "_slow2._udp.example.test": {SRV: [(1, 1, 1002, "s2.example.test")], "delay": 0.5},
    # The targets of the SRV records above, for the address filter.
    "a.example.test": {A: ["198.51.100.41"]},
    "b.example.test": {A: ["198.51.100.42"], AAAA: ["2001:db8:1::42"]},
    "c.example.test": {AAAA: ["2001:db8:1::43"]},
    "d.example.test": {A: ["203.0.113.44"]},
    # A name without records of any type.
    "nodata.test": {},
}
# Many names answered at once, for the stack's concurrency case: many<i>.test has 198.51.100.<i>.
ZONE.update({"many%d.test" % i: {A: ["198.51.100.%d" % i]} for i in range(100)})
FAIL = {"servfail.test": SERVFAIL, "_servfail._udp.example.test": SERVFAIL}
# Names changed by commands: name -> "nxdomain" or "nodata".
changed = {}

log_lock = threading.Lock()
serving = threading.Event()
serving.set()


def log(kind, qtype, name):
    with log_lock:
        with open(sys.argv[1], "a") as f:
            f.write("%s %.6f %s %s\n" % (kind, time.monotonic(), TYPE_NAMES.get(qtype, str(qtype)), name))


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\0"


def read_question(msg):
    labels, pos = [], 12
    while msg[pos]:
        labels.append(msg[pos + 1:pos + 1 + msg[pos]].decode("ascii", "replace"))
        pos += 1 + msg[pos]
    qtype, qclass = struct.unpack("!HH", msg[pos + 1:pos + 5])
    return ".".join(labels), qtype, msg[12:pos + 5]


def rdata(qtype, value):
    if qtype == A:
        return socket.inet_pton(socket.AF_INET, value)
    if qtype == AAAA:
        return socket.inet_pton(socket.AF_INET6, value)
    if qtype in (PTR, CNAME):
        return encode_name(value)
    priority, weight, port, target = value
    return struct.pack("!HHH", priority, weight, port) + encode_name(target)


def answer(msg):
    ident, flags = struct.unpack("!HH", msg[:4])
    name, qtype, question = read_question(msg)
    key = name.lower()
    entry = ZONE.get(key, {})
    log("Q", qtype, key)
    serving.wait()
    time.sleep(entry.get("delay", 0))
    rcode = FAIL.get(key, NOERROR if key in ZONE else NXDOMAIN)
    if changed.get(key) == "nxdomain":
        rcode = NXDOMAIN
    records = []
    if rcode == NOERROR and key not in changed:
        for rtype in (qtype, CNAME):
            for value in entry.get(rtype, []):
                records.append(struct.pack("!HHIH", rtype, 1, 60, len(rdata(rtype, value))) + rdata(rtype, value))
            if records:
                break
    header = struct.pack("!HHHHHH", ident, 0x8180 | (flags & 0x0100) | rcode, 1, len(records), 0, 0)
    # Every answer record names the question by a pointer to offset 12.
    return key, qtype, header + question + b"".join(b"\xc0\x0c" + r for r in records)


def serve(sock, msg, peer):
    try:
        key, qtype, reply = answer(msg)
    except Exception:  # a question this stub cannot read goes unanswered
        return
    # Logged before the send: a question the answer lets the client ask is logged after it.
    log("R", qtype, key)
    sock.sendto(reply, peer)


def commands():
    for line in sys.stdin:
        command, _, name = line.strip().partition(" ")
        if command == "down":
            serving.clear()
        elif command == "up":
            serving.set()
        elif command in ("nxdomain", "nodata") and name:
            changed[name] = command
        elif command == "zone" and name:
            changed.pop(name, None)
        else:
            continue
        log("C", command, name or "-")
    os._exit(0)


def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 53))
    print("ready", flush=True)
    threading.Thread(target=commands, daemon=True).start()
    while True:
        msg, peer = sock.recvfrom(4096)
        threading.Thread(target=serve, args=(sock, msg, peer), daemon=True).start()


main()
