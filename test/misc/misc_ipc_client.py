# An IPC client of the misc tests with a frame, message and store codec of its own (the binary
# value forms and the legacy binary store). Usage:
#   misc_ipc_client.py HOST PORT CERT KEY
# connects over TLS with the client certificate (the server is not checked), prints "connected",
# then serves one command a line on standard input, a JSON object:
#   {"requests": [{"fn": NAME, "payload": HEX | "store": STORE}, ...], "check": "zoneinfo"}
# sends every request at once (numbers 0..n-1), reads the n answers and prints, in request order,
#   "R N ok K" and K lines "PATH=VALUE" (the store's values in wire order, sub-store addresses
#   joined by "/"), or "R N error" for an error response, or "R N undecodable" when the payload
#   is not one store;
# with "check": "zoneinfo", then "Z ok" when every "timezonesEx" entry of the first answer has the
# delta Python's zoneinfo gives the zone in the minute the request was made or answered in, else
# "Z bad" and what differed; and ". N" at the end of the Nth command (from 1). STORE is a JSON object whose
# members are text values or nested objects, in order.
import json
import socket
import ssl
import sys
import time
from datetime import datetime, timezone
from zoneinfo import ZoneInfo


def enc_int(v):
    neg = v < 0
    m = -v if neg else v
    if m == 0:
        return b'\x00'
    b = m.to_bytes((m.bit_length() + 7) // 8, 'big')
    return bytes([(0x80 if neg else 0) + len(b)]) + b


def enc_string(s):
    out = bytearray(enc_int(len(s)))
    for ch in s:
        c = ord(ch)
        out += bytes([c]) if c < 0x80 else bytes([0x80 + (c >> 16), (c >> 8) & 0xFF, c & 0xFF])
    return bytes(out)


def enc_store(obj):
    out = bytearray(enc_int(len(obj)))
    for addr, value in obj.items():
        out += enc_string(addr)
        if isinstance(value, dict):
            out += b'\x00\x01' + enc_store(value)
        else:
            out += b'\x01' + enc_string(str(value)) + b'\x00'
    return bytes(out)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError('short')
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def int(self):
        h = self.take(1)[0]
        n = h & 0x7F
        if n > 8:
            raise ValueError('int')
        v = int.from_bytes(self.take(n), 'big')
        return -v if h & 0x80 else v

    def bool(self):
        b = self.take(1)[0]
        if b > 1:
            raise ValueError('bool')
        return b == 1

    def string(self):
        out = []
        for _ in range(self.int()):
            c = self.take(1)[0]
            if c >= 0x80:
                rest = self.take(2)
                c = ((c & 0x7F) << 16) | (rest[0] << 8) | rest[1]
            out.append(chr(c))
        return ''.join(out)

    def store(self):
        members = []
        for _ in range(self.int()):
            addr = self.string()
            value = self.string() if self.bool() else None
            sub = self.store() if self.bool() else None
            members.append((addr, value, sub))
        return members


def flat(members, prefix=''):
    lines = []
    for addr, value, sub in members:
        path = prefix + addr
        if value is not None:
            lines.append('%s=%s' % (path, value))
        if sub is not None:
            lines += flat(sub, path + '/')
    return lines


def frame(payload):
    n = len(payload)
    length = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([len(length)]) + length + payload


def request(num, name, payload):
    return frame(b'\x01' + enc_int(num) + enc_string(name) + enc_int(len(payload)) + payload)


def read_exact(conn, count):
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(min(count - len(data), 1 << 20))
        if not chunk:
            raise EOFError()
        data += chunk
    return bytes(data)


def read_message(conn):
    l = read_exact(conn, 1)[0]
    n = int.from_bytes(read_exact(conn, l), 'big') if l else 0
    r = Reader(read_exact(conn, n))
    kind = r.take(1)[0]
    num = r.int()
    if kind == 3:
        return num, None
    if kind != 2:
        raise ValueError('message kind %d' % kind)
    return num, r.take(r.int())


def zone_offsets(names, at):
    out = {}
    for name in names:
        try:
            off = datetime.fromtimestamp(at, timezone.utc).astimezone(ZoneInfo(name)).utcoffset()
        except Exception:
            continue
        out[name] = int(off.total_seconds()) // 60 if off.total_seconds() >= 0 else -(int(-off.total_seconds()) // 60)
    return out


def check_zoneinfo(members, before, after):
    zones = [sub for addr, value, sub in members if addr == 'timezonesEx' and sub is not None]
    if not zones:
        return 'Z bad no timezonesEx'
    entries = {}
    for _, _, sub in zones[0]:
        fields = {a: v for a, v, _ in (sub or [])}
        entries[fields.get('name')] = fields.get('delta')
    first = zone_offsets(entries, before)
    last = zone_offsets(entries, after)
    bad = []
    for name, delta in entries.items():
        if name not in first:
            continue
        if delta is None or int(delta) not in (first[name], last[name]):
            bad.append('%s %s %s' % (name, delta, first[name]))
    missing = [n for n in entries if n not in first]
    if bad:
        return 'Z bad ' + '; '.join(bad[:8])
    return 'Z ok %d checked %d unknown' % (len(entries) - len(missing), len(missing))


host, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_cert_chain(cert, key)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
conn = ctx.wrap_socket(socket.create_connection((host, port), timeout=300))
print('connected', flush=True)

commands = 0
for line in sys.stdin:
    if not line.strip():
        continue
    commands += 1
    command = json.loads(line)
    reqs = command['requests']
    wire = b''
    for num, req in enumerate(reqs):
        if 'store' in req:
            payload = enc_store(req['store'])
        else:
            payload = bytes.fromhex(req.get('payload', ''))
        wire += request(num, req['fn'], payload)
    before = time.time()
    conn.sendall(wire)
    answers = {}
    while len(answers) < len(reqs):
        num, payload = read_message(conn)
        answers[num] = payload
    after = time.time()
    decoded = {}
    for num in range(len(reqs)):
        payload = answers[num]
        if payload is None:
            print('R %d error' % num)
            continue
        try:
            r = Reader(payload)
            members = r.store()
            if r.at != len(payload):
                raise ValueError('rest')
        except ValueError:
            print('R %d undecodable' % num)
            continue
        decoded[num] = members
        lines = flat(members)
        print('R %d ok %d' % (num, len(lines)))
        for l in lines:
            print(l)
    if command.get('check') == 'zoneinfo':
        print(check_zoneinfo(decoded.get(0, []), before, after))
    print('. %d' % commands, flush=True)
