# An IPC client of its own for the control protocol tests, one process for a whole suite: it reads
# commands from its input, one a line, and answers each with exactly one line; commands joined by
# " && " on one line are answered on one line, joined by " | ".
#   open C / close C         connects connection C to 127.0.0.1:PORT (prints "open C") / closes it
#   start C N ZERO S K [X]    "ipcControlStart" as request N: Int ZERO, identifiers S and K, bytes X
#   stop|state|terminate C N S [X]   that function with identifier S and bytes X after it
#   notify C N S TEXT [X]     "ipcControlSetNotify" with the flags' text ("-" for the empty text)
#   request C N S NAME [X]    "ipcControlRequest" with the function name and payload bytes X
#   raw C N FUNCTION [X]      any function with payload bytes X
#   each of these prints "sent"
#   read C K                  reads K frames and prints them joined by " ; ": "ok N [HEX]" for a
#                             response, "err N" for an error response, "note CHANNEL TYPE [HEX]"
#                             for a notify (HEX: the payload after the type); "timeout" or "eof"
#                             when they do not come
#   quiet C MS                "quiet" when no frame comes within MS, else the frame as above
# Usage: ipc_control_client.py PORT
import socket
import sys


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


def enc_buffer(b):
    return enc_int(len(b)) + b


def frame(payload):
    n = len(payload)
    length = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([len(length)]) + length + payload


def dec_int(b, i):
    h = b[i]
    n = h & 0x7F
    v = int.from_bytes(b[i + 1:i + 1 + n], 'big')
    return (-v if h & 0x80 else v), i + 1 + n


def read_exact(conn, count):
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return bytes(data)


def read_frame(conn):
    l = read_exact(conn, 1)[0]
    n = int.from_bytes(read_exact(conn, l), 'big') if l else 0
    return read_exact(conn, n)


def show(msg):
    if msg[0] in (2, 3):
        num, i = dec_int(msg, 1)
        if msg[0] == 3:
            return 'err %d' % num
        n, i = dec_int(msg, i)
        return ('ok %d %s' % (num, msg[i:i + n].hex())).rstrip()
    if msg[0] == 4:
        n, i = dec_int(msg, 1)
        channel = msg[i:i + n].decode('ascii')
        n, i = dec_int(msg, i + n)
        payload = msg[i:i + n]
        kind, j = dec_int(payload, 0)
        return ('note %s %d %s' % (channel, kind, payload[j:].hex())).rstrip()
    return 'bad ' + msg.hex()


def ident(text):
    return enc_buffer(text.encode('ascii'))


def extra(words, at):
    return bytes.fromhex(words[at]) if len(words) > at else b''


def run(words):
    kind = words[0]
    if kind == 'open':
        conns[words[1]] = socket.create_connection(('127.0.0.1', port), timeout=120)
        return 'open ' + words[1]
    conn = conns[words[1]]
    if kind == 'close':
        conn.close()
        del conns[words[1]]
        return 'closed ' + words[1]
    if kind in ('read', 'quiet'):
        count = int(words[2]) if kind == 'read' else 1
        conn.settimeout(120 if kind == 'read' else int(words[2]) / 1000)
        shown = []
        try:
            for _ in range(count):
                shown.append(show(read_frame(conn)))
        except socket.timeout:
            shown.append('quiet' if kind == 'quiet' else 'timeout')
        except (EOFError, ConnectionError):
            shown.append('eof')
        return ' ; '.join(shown)
    num = int(words[2])
    if kind == 'start':
        name, payload = 'ipcControlStart', enc_int(int(words[3])) + ident(words[4]) + ident(words[5]) + extra(words, 6)
    elif kind in ('stop', 'state', 'terminate'):
        name = 'ipcControl' + kind.capitalize()
        payload = ident(words[3]) + extra(words, 4)
    elif kind == 'notify':
        name = 'ipcControlSetNotify'
        payload = ident(words[3]) + enc_string('' if words[4] == '-' else words[4]) + extra(words, 5)
    elif kind == 'request':
        name, payload = 'ipcControlRequest', ident(words[3]) + enc_string(words[4]) + extra(words, 5)
    elif kind == 'raw':
        name, payload = words[3], extra(words, 4)
    else:
        raise ValueError(kind)
    conn.sendall(frame(b'\x01' + enc_int(num) + enc_string(name) + enc_buffer(payload)))
    return 'sent'


def run_safely(words):
    try:
        return run(words)
    except Exception as e:
        return 'failed ' + type(e).__name__


port = int(sys.argv[1])
conns = {}
for line in sys.stdin:
    parts = [p.split() for p in line.split(' && ') if p.strip()]
    if parts:
        print(' | '.join(run_safely(words) for words in parts), flush=True)
