# An IPC client of its own for the main module's IPC tests, one process for a whole test: it reads
# commands from its input, one a line, and answers each with exactly one line.
#   open C                     connects connection C over TLS with the client pair (prints "open C")
#   close C                    closes it (prints "closed C")
#   start C N ID FLAGS [X]     "mainControlStart" as request N: identifier ID, String FLAGS ("-" for
#                              the empty text), then the bytes X (hex)
#   op C N FUNCTION ID [X]     FUNCTION with identifier ID and bytes X after it
#   set C N ID JSON            "mainControlConfigSet": identifier, then the store read last on any
#                              connection with the JSON object merged into it (text values and
#                              objects only), in the legacy binary store form
#   raw C N FUNCTION [X]       FUNCTION with the payload bytes X
#   each of these prints "sent"
#   await C N                  the response to request N: "ok N" (no payload), "ok N VALUE" (an
#                              Int), "ok N VERSION JSON" (an Int and a store, which is kept for
#                              set), "ok N HEX" otherwise, "err N" for an error response; notifies
#                              that come first are kept for note
#   note C ID STATE [VERSION]  takes notifies for ID until one with the state ("-": the empty
#                              text) and version ("*" or left out: any) comes, and prints it as
#                              "note ID STATE VERSION"; responses that come first are kept
#   quiet C MS                 "quiet" when nothing is kept and no frame comes within MS, else
#                              what came first ("note ..." or "ok ..."/"err ...")
#   "timeout" or "eof" when what is read for does not come.
# Usage: main_ipc_client.py PORT CERT KEY
import json
import os
import socket
import ssl
import sys


# The shared codec, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'ipc'))
from ipc_frames import dec_int, enc_buffer, enc_int, enc_string, read_frame, request  # noqa: E402


def dec_string(b, i):
    n, i = dec_int(b, i)
    out = []
    for _ in range(n):
        c = b[i]
        if c < 0x80:
            out.append(chr(c))
            i += 1
        else:
            out.append(chr(((c & 0x7F) << 16) | (b[i + 1] << 8) | b[i + 2]))
            i += 3
    return ''.join(out), i


def enc_store(obj):
    out = bytearray(enc_int(len(obj)))
    for name, value in obj.items():
        out += enc_string(name)
        if isinstance(value, dict):
            out += b'\x00\x01' + enc_store(value)
        else:
            out += b'\x01' + enc_string(value) + b'\x00'
    return bytes(out)


def dec_store(b, i):
    if b[i] & 0x80:
        raise IndexError('negative count')
    n, i = dec_int(b, i)
    out = {}
    for _ in range(n):
        name, i = dec_string(b, i)
        value = None
        if b[i]:
            value, i = dec_string(b, i + 1)
        else:
            i += 1
        if b[i]:
            value, i = dec_store(b, i + 1)
        else:
            i += 1
        out[name] = value
    return out, i


def show_payload(payload):
    if not payload:
        return ''
    try:
        value, j = dec_int(payload, 0)
        if j == len(payload):
            return ' %d' % value
        store, j = dec_store(payload, j)
        if j == len(payload):
            global last_store
            last_store = store
            return ' %d %s' % (value, json.dumps(store, sort_keys=True, separators=(',', ':')))
    except (IndexError, UnicodeDecodeError):
        pass
    return ' ' + payload.hex()


def parse(msg):
    """('resp', number, text) or ('note', identifier, state, version, text)."""
    if msg[0] in (2, 3):
        num, i = dec_int(msg, 1)
        if msg[0] == 3:
            return ('resp', num, 'err %d' % num)
        n, i = dec_int(msg, i)
        return ('resp', num, 'ok %d%s' % (num, show_payload(msg[i:i + n])))
    if msg[0] == 4:
        n, i = dec_int(msg, 1)
        channel = msg[i:i + n].decode('ascii')
        n, i = dec_int(msg, i + n)
        payload = msg[i:i + n]
        state, j = dec_string(payload, 0)
        version, j = dec_int(payload, j)
        state = state or '-'
        return ('note', channel, state, version, 'note %s %s %d' % (channel, state, version))
    return ('bad', msg.hex(), 'bad ' + msg.hex())


def merge(into, more):
    for key, value in more.items():
        if isinstance(value, dict) and isinstance(into.get(key), dict):
            merge(into[key], value)
        else:
            into[key] = value


def take(name, wanted):
    """The first kept or read frame that wanted() accepts; the others stay kept."""
    conn, kept = conns[name], queues[name]
    for at, item in enumerate(kept):
        if wanted(item):
            return kept.pop(at)[-1]
    conn.settimeout(120)
    try:
        while True:
            item = parse(read_frame(conn))
            if wanted(item):
                return item[-1]
            kept.append(item)
    except socket.timeout:
        return 'timeout'
    except (EOFError, ConnectionError, ssl.SSLError):
        return 'eof'


def ident(text):
    return enc_buffer(text.encode('ascii'))


def extra(words, at):
    return bytes.fromhex(words[at]) if len(words) > at else b''


def run(line):
    words = line.split(' ')
    kind = words[0]
    if kind == 'open':
        raw = socket.create_connection(('127.0.0.1', port), timeout=120)
        conns[words[1]] = ctx.wrap_socket(raw)
        queues[words[1]] = []
        return 'open ' + words[1]
    conn = conns[words[1]]
    if kind == 'close':
        conn.close()
        del conns[words[1]]
        return 'closed ' + words[1]
    if kind == 'await':
        num = int(words[2])
        return take(words[1], lambda item: item[0] == 'resp' and item[1] == num)
    if kind == 'note':
        version = words[4] if len(words) > 4 else '*'
        return take(words[1], lambda item: item[0] == 'note' and item[1] == words[2] and item[2] == words[3] and
                    version in ('*', str(item[3])))
    if kind == 'quiet':
        if queues[words[1]]:
            return queues[words[1]].pop(0)[-1]
        conn.settimeout(int(words[2]) / 1000)
        try:
            return parse(read_frame(conn))[-1]
        except socket.timeout:
            return 'quiet'
        except (EOFError, ConnectionError, ssl.SSLError):
            return 'eof'
    num = int(words[2])
    if kind == 'start':
        flags = '' if words[4] == '-' else words[4]
        name, payload = 'mainControlStart', ident(words[3]) + enc_string(flags) + extra(words, 5)
    elif kind == 'op':
        name, payload = words[3], ident(words[4]) + extra(words, 5)
    elif kind == 'set':
        store = json.loads(json.dumps(last_store))
        merge(store, json.loads(line.split(' ', 4)[4]))
        name, payload = 'mainControlConfigSet', ident(words[3]) + enc_store(store)
    elif kind == 'raw':
        name, payload = words[3], extra(words, 4)
    else:
        raise ValueError(kind)
    conn.sendall(request(num, name, payload))
    return 'sent'


port = int(sys.argv[1])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_cert_chain(sys.argv[2], sys.argv[3])
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
conns = {}
queues = {}
last_store = {}
for command in sys.stdin:
    command = command.rstrip('\n')
    try:
        print(run(command), flush=True)
    except Exception as e:  # noqa: BLE001
        print('%s %s' % (type(e).__name__, e), flush=True)
