# An IPC client of the dbg tests: the shared frame codec (test/ipc/ipc_frames.py) and a reader of
# the legacy binary store of its own. Usage:
#   dbg_ipc_client.py HOST PORT CERT KEY
# connects over TLS with the client certificate ("none": without one; the server is not checked),
# prints "connected", then serves one command a line on standard input, a JSON object
#   {"requests": [{"fn": NAME, "payload": HEX}, ...]}
# sending every request at once (numbers 0..n-1) and printing, in request order, "R N ok K" and K
# lines "PATH=VALUE" (the store's values in wire order, sub-store addresses joined by "/"), "R N
# empty" for a success without payload, "R N error" for an error response or "R N undecodable"
# when the payload is not one store; ". N" ends the Nth command. A connection the server ends
# prints "closed" and ends the client.
import json
import os
import socket
import ssl
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipc'))
import ipc_frames  # noqa: E402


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


def read_message(conn):
    r = Reader(ipc_frames.read_frame(conn))
    kind = r.take(1)[0]
    num = r.int()
    if kind == 3:
        return num, None
    if kind != 2:
        raise ValueError('message kind %d' % kind)
    return num, r.take(r.int())


def answer_lines(num, payload):
    if payload is None:
        return ['R %d error' % num]
    if not payload:
        return ['R %d empty' % num]
    try:
        r = Reader(payload)
        members = r.store()
        if r.at != len(payload):
            raise ValueError('rest')
    except ValueError:
        return ['R %d undecodable' % num]
    lines = flat(members)
    return ['R %d ok %d' % (num, len(lines))] + lines


host, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
if cert != 'none':
    ctx.load_cert_chain(cert, key)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
try:
    conn = ctx.wrap_socket(socket.create_connection((host, port), timeout=300))
except (OSError, ssl.SSLError):
    print('closed', flush=True)
    sys.exit(0)
print('connected', flush=True)

commands = 0
for line in sys.stdin:
    if not line.strip():
        continue
    commands += 1
    reqs = json.loads(line)['requests']
    wire = b''.join(ipc_frames.request(num, req['fn'], bytes.fromhex(req.get('payload', '')))
                    for num, req in enumerate(reqs))
    answers = {}
    try:
        conn.sendall(wire)
        while len(answers) < len(reqs):
            num, payload = read_message(conn)
            answers[num] = payload
    except (EOFError, OSError, ssl.SSLError, ValueError):
        print('closed', flush=True)
        sys.exit(0)
    for num in range(len(reqs)):
        print('\n'.join(answer_lines(num, answers[num])))
    print('. %d' % commands, flush=True)
