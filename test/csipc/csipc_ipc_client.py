# An IPC client of the csipc tests: the shared frame codec (test/ipc/ipc_frames.py) with the value
# codec's Bool and optional values written here. Usage:
#   csipc_ipc_client.py HOST PORT CERT KEY
# connects over TLS with the client certificate (the server is not checked), prints "connected",
# then serves one command a line on standard input, a JSON object:
#   {"requests": [{"fn": NAME, "values": [[KIND, VALUE], ...]}, ...]}
#       sends every request at once (numbered on across commands) and prints each
#       message as it comes until every request is answered; KIND is "s" (String), "b" (Bool),
#       "buf" (Buffer of the ASCII text), "store" (Store of [name, text or pairs] pairs) or "hex"
#       (raw bytes);
#   {"notifies": N}   waits for N more notifies and prints them;
#   {"close": true}   closes the connection.
# Lines (NUM counts the command's requests from 0): "R NUM ok LINES" (a store answer, its values "PATH=VALUE" joined by ";"), "R NUM empty",
# "R NUM error", "N ID KIND [SORT|-] [ITEMS|-]" for a notify (its first Int; the object's sort
# name and the items' store lines where the kind has them) and ". N" after the Nth command. A
# connection the server ends prints "closed" and ends the client.
import json
import os
import socket
import ssl
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipc'))
import ipc_frames  # noqa: E402


def to_pairs(members):
    return [(n, v if isinstance(v, str) else to_pairs(v)) for n, v in members]


def encode(values):
    out = b''
    for kind, value in values:
        if kind == 's':
            out += ipc_frames.enc_string(value)
        elif kind == 'b':
            out += b'\x01' if value else b'\x00'
        elif kind == 'buf':
            out += ipc_frames.enc_buffer(value.encode('ascii'))
        elif kind == 'store':
            out += ipc_frames.enc_store(to_pairs(value))
        elif kind == 'hex':
            out += bytes.fromhex(value)
        else:
            raise ValueError(kind)
    return out


def flat(members, prefix=''):
    lines = []
    for name, value in members:
        if isinstance(value, str):
            lines.append('%s%s=%s' % (prefix, name, value))
        elif value is not None:
            lines += flat(value, prefix + name + '/')
    return lines


def store_text(b, i):
    members, i = ipc_frames.dec_store(b, i)
    return ';'.join(flat(members)), i


def dec_buffer(b, i):
    n, i = ipc_frames.dec_int(b, i)
    return b[i:i + n], i + n


def optional(b, i, read):
    present, i = b[i], i + 1
    if not present:
        return '-', i
    return read(b, i)


def notify_line(channel, payload):
    kind, i = ipc_frames.dec_int(payload, 0)
    parts = ['N', channel.decode('ascii'), str(kind)]
    if kind == 0:
        sort, i = optional(payload, i, ipc_frames.dec_string)
        parts.append(sort)
    if kind in (0, 1):
        items, i = optional(payload, i, store_text)
        parts.append(items)
    if i != len(payload):
        parts.append('rest')
    return ' '.join(parts)


def read_message(conn, base=0):
    m = ipc_frames.read_frame(conn)
    kind = m[0]
    if kind == 4:
        channel, i = dec_buffer(m, 1)
        payload, i = dec_buffer(m, i)
        return 'notify', notify_line(channel, payload)
    num, i = ipc_frames.dec_int(m, 1)
    num -= base
    if kind == 3:
        return 'answer', 'R %d error' % num
    if kind != 2:
        raise ValueError('message kind %d' % kind)
    payload, i = dec_buffer(m, i)
    if not payload:
        return 'answer', 'R %d empty' % num
    text, end = store_text(payload, 0)
    return 'answer', 'R %d ok %s' % (num, text) if end == len(payload) else 'R %d undecodable' % num


host, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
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
number = 0
for line in sys.stdin:
    if not line.strip():
        continue
    commands += 1
    command = json.loads(line)
    try:
        if 'requests' in command:
            reqs = command['requests']
            wire = b''.join(ipc_frames.request(number + k, r['fn'], encode(r.get('values', [])))
                            for k, r in enumerate(reqs))
            base, number = number, number + len(reqs)
            conn.sendall(wire)
            answers = 0
            while answers < len(reqs):
                what, text = read_message(conn, base)
                answers += what == 'answer'
                print(text)
        elif 'notifies' in command:
            for _ in range(command['notifies']):
                print(read_message(conn)[1])
        elif 'close' in command:
            conn.close()
            print('. %d' % commands, flush=True)
            break
    except (EOFError, OSError, ssl.SSLError, ValueError):
        print('closed', flush=True)
        sys.exit(0)
    print('. %d' % commands, flush=True)
