# A client of the IPC file functions written apart from the library: the frame codec of the IPC
# server tests' client, the Bool, optional and Store forms, and every answer checked against the
# files themselves (os, hashlib). One process runs a whole mode. Usage:
#   res_ipc_client.py HOST PORT CERT KEY DIR MODE
# DIR holds the roots res/, storage/ and trace/. MODE:
#   functions  every function as rows of (request, answer or error response), the streams' edge
#              cases, a 10 MiB upload and download, malformed requests beside a second client, and
#              the res/ tree unchanged
#   frame4096  (largest frame 4096) whole reads of 4032 and 4033 bytes, 17 stream opens
#   read1mib   (largest frame 1 MiB) a 3 MiB file read on with maxBytes 2^62
#   upload     writes 64 KiB pieces of the pattern byte j = j % 251 to storage/upload without end,
#              printing "acked N" after each answer
# Prints "ok WHAT" or "FAIL WHAT: ..." per row and "done" at the end ("largest frame N" before it).
import hashlib
import os
import socket
import ssl
import sys
import time


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipc'))
from ipc_frames import dec_int, enc_buffer, enc_int, enc_string, frame, read_frame, request  # noqa: E402


ERR = 'error response'


def enc_bool(v):
    return b'\x01' if v else b'\x00'


def dec_string(b, i):
    n, i = dec_int(b, i)
    out = []
    for _ in range(n):
        if b[i] < 0x80:
            out.append(chr(b[i]))
            i += 1
        else:
            out.append(chr(((b[i] & 0x7F) << 16) | (b[i + 1] << 8) | b[i + 2]))
            i += 3
    return ''.join(out), i


def dec_buffer(b, i):
    n, i = dec_int(b, i)
    if i + n > len(b):
        raise ValueError('short buffer')
    return bytes(b[i:i + n]), i + n


def dec_store(b, i):
    """The binary store form as a dict of member name to text or dict, in order."""
    n, i = dec_int(b, i)
    out = {}
    for _ in range(n):
        key, i = dec_string(b, i)
        value, i = dec_optional(dec_string, b, i)
        sub, i = dec_optional(dec_store, b, i)
        out[key] = value if value is not None else sub
    return out, i


def dec_optional(dec, b, i):
    if b[i] == 0:
        return None, i + 1
    if b[i] != 1:
        raise ValueError('optional flag %d' % b[i])
    return dec(b, i + 1)


def dec_bool(b, i):
    if b[i] > 1:
        raise ValueError('bool %d' % b[i])
    return b[i] == 1, i + 1


DECODERS = {
    'b': dec_bool, 'i': dec_int, 'B': dec_buffer,
    'oB': lambda b, i: dec_optional(dec_buffer, b, i),
    'oS': lambda b, i: dec_optional(dec_string, b, i),
    'oT': lambda b, i: dec_optional(dec_store, b, i),
}

# The answer values of each function.
ANSWERS = {
    'resFileRead': ['oB'], 'resFileWrite': ['b'], 'resFileExists': ['b'], 'resFileDelete': ['b'],
    'resFileRename': ['b'], 'resFileSize': ['i'], 'resFileModificationTime': ['oS'],
    'resFileIsDirectory': ['b'], 'resFileCreateDirectory': ['b'], 'resFileDeleteDirectory': ['b'],
    'resFileListDirectory': ['oT'], 'resFileStreamOpenRead': ['b'], 'resFileStreamOpenWrite': ['b'],
    'resFileStreamRead': ['b', 'b', 'B'], 'resFileStreamWrite': ['b', 'b'], 'resFileStreamClose': ['b'],
}

largest = 0


class Client:
    def __init__(self, host, port, cert, key):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.load_cert_chain(cert, key)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        raw = socket.create_connection((host, port), timeout=120)
        # A request's last segment would wait for the server's delayed acknowledgement.
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.conn = ctx.wrap_socket(raw)
        self.num = 0

    def send(self, name, payload):
        self.num += 1
        self.conn.sendall(request(self.num, name, payload))

    def answer(self, name):
        """The decoded answer values, or ERR."""
        global largest
        msg = read_frame(self.conn)
        largest = max(largest, len(frame(msg)))
        num, i = dec_int(msg, 1)
        if num != self.num:
            raise ValueError('answer %d to request %d' % (num, self.num))
        if msg[0] == 3:
            return ERR
        if msg[0] != 2:
            raise ValueError('message type %d' % msg[0])
        n, i = dec_int(msg, i)
        payload, values, j = msg[i:i + n], [], 0
        for kind in ANSWERS[name]:
            v, j = DECODERS[kind](payload, j)
            values.append(v)
        if j != len(payload):
            raise ValueError('%d bytes left in the answer' % (len(payload) - j))
        return values

    def call(self, name, payload):
        self.send(name, payload)
        return self.answer(name)


def N(text):
    return enc_string(text)


S = N


def sha(data):
    return hashlib.sha256(data).hexdigest()


def file_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)


failures = 0


def report(what, problem):
    global failures
    if problem:
        failures += 1
        print('FAIL %s: %s' % (what, problem), flush=True)
    else:
        print('ok', what, flush=True)


def run_rows(client, rows):
    """Rows of (what, function, payload, expected): expected is ERR, the answer values, or a
    function of the answer returning a problem or None. A row of (what, check) checks the files."""
    for row in rows:
        if len(row) == 2:
            report(row[0], row[1]())
            continue
        what, name, payload, expected = row
        got = client.call(name, payload)
        if callable(expected):
            report(what, expected(got))
        else:
            report(what, None if got == expected else 'answered %r, expected %r' % (short(got), short(expected)))


def short(v):
    text = repr(v)
    return text if len(text) < 200 else text[:200] + '...'


def tree_state(root):
    """Every path below root with its kind, size, mtime and content digest."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            st = os.lstat(p)
            digest = sha(file_bytes(p)) if os.path.isfile(p) else None
            state[os.path.relpath(p, root)] = (st.st_mode, st.st_size, st.st_mtime_ns, digest)
    return state


def mtime_text(path):
    return time.strftime('UTC %Y-%m-%d %H:%M:%S (%A)', time.gmtime(os.stat(path).st_mtime))


def listing(root_name, path):
    """The store form of the directory's listing, as os sees it."""
    entries = {}
    for i, name in enumerate(sorted(os.listdir(path))):
        is_dir = os.path.isdir(os.path.join(path, name)) and not os.path.islink(os.path.join(path, name))
        entries[str(i)] = {'nc': name, 'entry': {'directory': 'true' if is_dir else 'false'}}
    return {'name': root_name, 'entries': entries}


def mode_functions(host, port, cert, key, d):
    res, sto, tra = (os.path.join(d, r) for r in ('res', 'storage', 'trace'))
    put(res + '/readme.txt', b'resource\n')
    put(res + '/sub/inner.bin', os.urandom(1000))
    put(sto + '/a.txt', b'hello')
    put(sto + '/ten', b'0123456789')
    put(sto + '/d/x', b'x')
    os.makedirs(sto + '/d/y')
    put(tra + '/t.log', b'abc')
    res_before = tree_state(res)
    fresh = os.urandom(5000)
    client = Client(host, port, cert, key)

    def exists(path, want):
        return lambda: None if os.path.exists(path) == want else '%s exists: %s' % (path, not want)

    rows = [
        ('read storage', 'resFileRead', N('RES_ROOT_STORAGE/a.txt'), [file_bytes(sto + '/a.txt')]),
        ('read res', 'resFileRead', N('RES_ROOT_RES/sub/inner.bin'), [file_bytes(res + '/sub/inner.bin')]),
        ('read trace', 'resFileRead', N('RES_ROOT_TRACE/t.log'), [b'abc']),
        ('read a missing file: absent', 'resFileRead', N('RES_ROOT_STORAGE/none'), [None]),
        ('read a directory: absent', 'resFileRead', N('RES_ROOT_STORAGE/d'), [None]),
        ('write storage', 'resFileWrite', N('RES_ROOT_STORAGE/new.bin') + enc_buffer(fresh), [True]),
        ('written by SHA-256', lambda: None if sha(file_bytes(sto + '/new.bin')) == sha(fresh) else 'differs'),
        ('write trace replaces', 'resFileWrite', N('RES_ROOT_TRACE/t.log') + enc_buffer(b'new'), [True]),
        ('replaced', lambda: None if file_bytes(tra + '/t.log') == b'new' else 'old content'),
        ('write under RES_ROOT_RES: false', 'resFileWrite', N('RES_ROOT_RES/w') + enc_buffer(b'x'), [False]),
        ('nothing written under res', exists(res + '/w', False)),
        ('write into a missing directory: false', 'resFileWrite', N('RES_ROOT_STORAGE/no/w') + enc_buffer(b''),
         [False]),
        ('exists: file', 'resFileExists', N('RES_ROOT_STORAGE/a.txt'), [True]),
        ('exists: directory', 'resFileExists', N('RES_ROOT_STORAGE/d'), [True]),
        ('exists: res', 'resFileExists', N('RES_ROOT_RES/readme.txt'), [True]),
        ('exists: missing', 'resFileExists', N('RES_ROOT_TRACE/none'), [False]),
        ('size', 'resFileSize', N('RES_ROOT_RES/sub/inner.bin'), [os.path.getsize(res + '/sub/inner.bin')]),
        ('size of a directory: -1', 'resFileSize', N('RES_ROOT_STORAGE/d'), [-1]),
        ('size of a missing file: -1', 'resFileSize', N('RES_ROOT_STORAGE/none'), [-1]),
        ('modification time', 'resFileModificationTime', N('RES_ROOT_STORAGE/a.txt'),
         [mtime_text(sto + '/a.txt')]),
        ('modification time of a missing file: absent', 'resFileModificationTime', N('RES_ROOT_STORAGE/none'),
         [None]),
        ('is directory', 'resFileIsDirectory', N('RES_ROOT_STORAGE/d'), [True]),
        ('is directory: a file', 'resFileIsDirectory', N('RES_ROOT_STORAGE/a.txt'), [False]),
        ('is directory: a root', 'resFileIsDirectory', N('RES_ROOT_TRACE'), [True]),
        ('is directory: missing', 'resFileIsDirectory', N('RES_ROOT_TRACE/none'), [False]),
        ('create directory', 'resFileCreateDirectory', N('RES_ROOT_TRACE/nd'), [True]),
        ('created', lambda: None if os.path.isdir(tra + '/nd') else 'no directory'),
        ('create it again: false', 'resFileCreateDirectory', N('RES_ROOT_TRACE/nd'), [False]),
        ('create under RES_ROOT_RES: false', 'resFileCreateDirectory', N('RES_ROOT_RES/nd'), [False]),
        ('create a root: false', 'resFileCreateDirectory', N('RES_ROOT_STORAGE'), [False]),
        ('rename', 'resFileRename', N('RES_ROOT_STORAGE/a.txt') + N('RES_ROOT_TRACE/b.txt'), [True]),
        ('renamed', lambda: None if not os.path.exists(sto + '/a.txt') and file_bytes(tra + '/b.txt') == b'hello'
         else 'not moved'),
        ('rename a missing file: false', 'resFileRename', N('RES_ROOT_STORAGE/a.txt') + N('RES_ROOT_TRACE/c'),
         [False]),
        ('rename out of RES_ROOT_RES: false', 'resFileRename',
         N('RES_ROOT_RES/readme.txt') + N('RES_ROOT_STORAGE/r'), [False]),
        ('delete', 'resFileDelete', N('RES_ROOT_TRACE/b.txt'), [True]),
        ('deleted', exists(tra + '/b.txt', False)),
        ('delete a missing file: false', 'resFileDelete', N('RES_ROOT_TRACE/b.txt'), [False]),
        ('delete a directory: false', 'resFileDelete', N('RES_ROOT_STORAGE/d'), [False]),
        ('delete under RES_ROOT_RES: false', 'resFileDelete', N('RES_ROOT_RES/readme.txt'), [False]),
        ('list', 'resFileListDirectory', N('RES_ROOT_STORAGE/d'), [listing('RES_ROOT_STORAGE/d', sto + '/d')]),
        ('list a root', 'resFileListDirectory', N('RES_ROOT_RES'), [listing('RES_ROOT_RES', res)]),
        ('list a missing directory: absent', 'resFileListDirectory', N('RES_ROOT_STORAGE/none'), [None]),
        ('delete a full directory alone: false', 'resFileDeleteDirectory', N('RES_ROOT_STORAGE/d') + enc_bool(False),
         [False]),
        ('delete it recursively', 'resFileDeleteDirectory', N('RES_ROOT_STORAGE/d') + enc_bool(True), [True]),
        ('deleted recursively', exists(sto + '/d', False)),
        ('delete a directory under RES_ROOT_RES: false', 'resFileDeleteDirectory',
         N('RES_ROOT_RES/sub') + enc_bool(True), [False]),
    ]
    ten = N('RES_ROOT_STORAGE/ten')
    rows += [
        ('open s1', 'resFileStreamOpenRead', S('s1') + ten, [True]),
        ('open s1 again: no answer', 'resFileStreamOpenRead', S('s1') + ten, ERR),
        ('read 0 bytes', 'resFileStreamRead', S('s1') + enc_int(0), [False, False, b'']),
        ('read 4', 'resFileStreamRead', S('s1') + enc_int(4), [False, False, b'0123']),
        ('read 4 more', 'resFileStreamRead', S('s1') + enc_int(4), [False, False, b'4567']),
        ('read the last 2 with end', 'resFileStreamRead', S('s1') + enc_int(4), [True, False, b'89']),
        ('read past the end', 'resFileStreamRead', S('s1') + enc_int(4), [True, False, b'']),
        ('close s1', 'resFileStreamClose', S('s1'), [False]),
        ('close s1 again: no answer', 'resFileStreamClose', S('s1'), ERR),
        ('s1 opens again after its close', 'resFileStreamOpenRead', S('s1') + ten, [True]),
        ('open a missing file: false', 'resFileStreamOpenRead', S('s2') + N('RES_ROOT_STORAGE/none'), [False]),
        ('read what did not open: no answer', 'resFileStreamRead', S('s2') + enc_int(1), ERR),
        ('write to a read stream: no answer', 'resFileStreamWrite', S('s1') + enc_buffer(b'x'), ERR),
        ('the read stream stays usable', 'resFileStreamRead', S('s1') + enc_int(3), [False, False, b'012']),
        ('the empty identifier', 'resFileStreamOpenRead', S('') + ten, [True]),
        ('read it', 'resFileStreamRead', S('') + enc_int(20), [True, False, b'0123456789']),
        ('close it', 'resFileStreamClose', S(''), [False]),
        ('open w', 'resFileStreamOpenWrite', S('w') + N('RES_ROOT_TRACE/out'), [True]),
        ('write 5 bytes', 'resFileStreamWrite', S('w') + enc_buffer(b'12345'), [False, False]),
        ('read from a write stream: no answer', 'resFileStreamRead', S('w') + enc_int(1), ERR),
        ('close w', 'resFileStreamClose', S('w'), [False]),
        ('the file holds the 5 bytes', lambda: None if file_bytes(tra + '/out') == b'12345' else 'differs'),
        ('open for writing under RES_ROOT_RES: false', 'resFileStreamOpenWrite',
         S('r') + N('RES_ROOT_RES/readme.txt'), [False]),
        ('nothing stored for it', 'resFileStreamWrite', S('r') + enc_buffer(b'x'), ERR),
        ('write an unknown stream: no answer', 'resFileStreamWrite', S('none') + enc_buffer(b'x'), ERR),
    ]
    run_rows(client, rows)

    # The same identifier in a second session names a stream of its own.
    other = Client(host, port, cert, key)
    run_rows(other, [
        ('s1 in a second session', 'resFileStreamOpenRead', S('s1') + N('RES_ROOT_TRACE/out'), [True]),
        ('reads its own file', 'resFileStreamRead', S('s1') + enc_int(2), [False, False, b'12']),
    ])
    run_rows(client, [('the first session reads on', 'resFileStreamRead', S('s1') + enc_int(3),
                       [False, False, b'345'])])

    # 10 MiB up in 64 KiB writes, down in 1 MiB reads.
    big = os.urandom(10 << 20)
    ok = client.call('resFileStreamOpenWrite', S('up') + N('RES_ROOT_STORAGE/big')) == [True]
    for at in range(0, len(big), 64 << 10):
        ok = ok and client.call('resFileStreamWrite', S('up') + enc_buffer(big[at:at + (64 << 10)])) == [False, False]
    ok = ok and client.call('resFileStreamClose', S('up')) == [False]
    report('10 MiB upload', None if ok and sha(file_bytes(sto + '/big')) == sha(big) else 'differs')
    down = bytearray()
    ok = client.call('resFileStreamOpenRead', S('down') + N('RES_ROOT_STORAGE/big')) == [True]
    while ok:
        got = client.call('resFileStreamRead', S('down') + enc_int(1 << 20))
        ok = got != ERR and not got[1]
        if ok:
            down += got[2]
        if got == ERR or got[0]:
            break
    ok = ok and client.call('resFileStreamClose', S('down')) == [False]
    report('10 MiB download', None if ok and sha(down) == sha(big) else 'differs')

    # Malformed requests: each answered with an error, while a second client is served.
    exists_a = N('RES_ROOT_STORAGE/ten')
    malformed = [
        ('one byte more', 'resFileExists', exists_a + b'\x00'),
        ('no payload', 'resFileExists', b''),
        ('a negative maxBytes', 'resFileStreamRead', S('s1') + enc_int(-1)),
        ('a name that does not decode', 'resFileExists', N('RES_ROOT_STORAGE/../ten')),
        ('a root that does not decode', 'resFileExists', N('RES_ROOT_OTHER/ten')),
        ('a Buffer where a String is due', 'resFileExists', enc_buffer('RES_ROOT_STORAGE/ä'.encode())),
        ('a truncated Int', 'resFileStreamRead', S('s1') + b'\x02\x01'),
        ('a Bool that is no Bool', 'resFileDeleteDirectory', N('RES_ROOT_STORAGE/x') + b'\x02'),
        ('a value missing', 'resFileRename', N('RES_ROOT_STORAGE/ten')),
    ]
    for what, name, payload in malformed:
        client.send(name, payload)
        served = other.call('resFileExists', exists_a)
        got = client.answer(name)
        report('malformed: ' + what, None if got == ERR and served == [True] else 'answered %r, other %r' %
               (short(got), served))
    run_rows(client, [('the session goes on', 'resFileStreamRead', S('s1') + enc_int(2), [False, False, b'67'])])
    report('RES_ROOT_RES unchanged', None if tree_state(res) == res_before else 'changed')


def mode_frame4096(host, port, cert, key, d):
    sto = os.path.join(d, 'storage')
    put(sto + '/f4032', os.urandom(4032))
    put(sto + '/f4033', os.urandom(4033))
    client = Client(host, port, cert, key)
    run_rows(client, [
        ('4032 bytes: present', 'resFileRead', N('RES_ROOT_STORAGE/f4032'), [file_bytes(sto + '/f4032')]),
        ('4033 bytes: absent', 'resFileRead', N('RES_ROOT_STORAGE/f4033'), [None]),
    ])
    rows = [('open %d' % i, 'resFileStreamOpenRead', S('k%d' % i) + N('RES_ROOT_STORAGE/f4032'), [True])
            for i in range(16)]
    rows += [
        ('the 17th open: false', 'resFileStreamOpenRead', S('k16') + N('RES_ROOT_STORAGE/f4032'), [False]),
        ('nothing stored for it', 'resFileStreamRead', S('k16') + enc_int(1), ERR),
        ('close one', 'resFileStreamClose', S('k0'), [False]),
        ('then it opens', 'resFileStreamOpenRead', S('k16') + N('RES_ROOT_STORAGE/f4032'), [True]),
        ('a failed open counts nothing', 'resFileStreamOpenRead', S('k0') + N('RES_ROOT_STORAGE/none'), [False]),
    ]
    run_rows(client, rows)


def mode_read1mib(host, port, cert, key, d):
    sto = os.path.join(d, 'storage')
    data = os.urandom(3 << 20)
    put(sto + '/three', data)
    client = Client(host, port, cert, key)
    piece = (1 << 20) - 64
    rows = [('open', 'resFileStreamOpenRead', S('t') + N('RES_ROOT_STORAGE/three'), [True])]
    rows += [('read %d: M - 64 bytes' % i, 'resFileStreamRead', S('t') + enc_int(1 << 62),
              [False, False, data[i * piece:(i + 1) * piece]]) for i in range(3)]
    rows += [('the last 192 with end', 'resFileStreamRead', S('t') + enc_int(1 << 62), [True, False, data[3 * piece:]])]
    run_rows(client, rows)


def mode_upload(host, port, cert, key, d):
    client = Client(host, port, cert, key)
    if client.call('resFileStreamOpenWrite', S('u') + N('RES_ROOT_STORAGE/upload')) != [True]:
        raise ValueError('open')
    pattern = bytes(j % 251 for j in range(251 * 263))
    acked = 0
    while True:
        start = acked % 251
        piece = pattern[start:start + (64 << 10)]
        if client.call('resFileStreamWrite', S('u') + enc_buffer(piece)) != [False, False]:
            raise ValueError('write')
        acked += len(piece)
        print('acked', acked, flush=True)


MODES = {'functions': mode_functions, 'frame4096': mode_frame4096, 'read1mib': mode_read1mib, 'upload': mode_upload}

if __name__ == '__main__':
    host, port, cert, key, d, mode = sys.argv[1:7]
    try:
        MODES[mode](host, int(port), cert, key, d)
        print('largest frame', largest, flush=True)
        print('done' if not failures else 'failed %d' % failures, flush=True)
    except Exception as e:
        print('exception', type(e).__name__, e, flush=True)
