# An IPC client with a frame and message codec of its own, for the server tests. Usage:
#   ipc_server_client.py HOST PORT [--tls CERT KEY | --tls-anonymous] ACTION...
# connects (TLS: with the client certificate and key, or none; the server is not checked), prints
# "connected" or "refused NAME", and runs the actions in order:
#   send:HEX          writes the bytes
#   req:NUM:NAME:HEX  writes one request frame
#   read:N            reads N frames and prints "frame HEX" for each (the frame as sent)
#   closed            prints "closed" when the server ends the connection within 20 s, else
#                     "open"; frames that come first are printed as above
#   pipeline:N:NAME   writes N requests (numbers 0..N-1, payload "p" and the number) before
#                     reading, then reads the N answers and prints "pipeline ok" when each is the
#                     response echoing its payload, else "pipeline bad" and what came
#   flood:SIZE:TOTAL  writes echo requests of SIZE bytes without reading until the server stops
#                     taking them for 2 s, prints "pushed BYTES", then reads every answer while it
#                     writes the rest up to TOTAL bytes and prints "flood ok" when all came in order
#   keep:N:NAME       writes N requests and prints "answers K" with the answers within 2 s
#   pipe:N:NAME       writes N requests without payload (numbers 0..N-1) at once, reading nothing,
#                     and prints "written"
#   await             reads a line from standard input
#   drain:N           reads N frames and prints "drained N in order" when they are the responses
#                     numbered 0..N-1 in turn, else "drained bad" and the first that was not
#   close             closes the connection in order (TLS: close_notify first)
#   wait:MS           sleeps
#   builtin:NAME      calls the built-in function without payload and prints its answer decoded:
#                     "version NAME|FRIENDLY|MAJOR|MINOR|RELEASE|COMPATIBILITY", "functions N A,B..",
#                     "identifier TEXT" or "identifier -", "time ok OFFSET MS" when the text lies
#                     within the call's window with its weekday and OFFSET is tm_gmtoff (else
#                     "time bad" and what came), "error" for an error response
#   probe:N:FILE      writes N requests of "ipcAccessProbe" (numbers 0..N-1) at once, the payload
#                     the legacy binary store of FILE's "address=value" lines
#   answers:N         reads N frames and prints one line for each, in number order: "NUM error",
#                     "NUM absent" or "NUM" and the names of the store's members
# and prints "done" at the end, or the exception's name when an action failed.
import calendar
import os
import select
import socket
import ssl
import sys
import time


# The shared codec, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ipc_frames import dec_int, dec_store, dec_string, enc_store, frame, read_frame, request, store_of_legacy_text  # noqa: E402


def response(msg):
    """(number, payload) of a response, (number, None) of an error response."""
    num, i = dec_int(msg, 1)
    if msg[0] == 3:
        return num, None
    n, i = dec_int(msg, i)
    return num, msg[i:i + n]


def builtin(name):
    before = int(time.time())
    conn.sendall(request(0, name, b''))
    _, payload = response(read_frame(conn))
    after = time.time()
    if payload is None:
        return 'error'
    if name == 'ipcVersion':
        values, i = [], 0
        for decode in (dec_string, dec_string, dec_int, dec_int, dec_int, dec_int):
            value, i = decode(payload, i)
            values.append(str(value))
        return 'version ' + '|'.join(values)
    if name == 'ipcFunctionTable':
        n, i = dec_int(payload, 0)
        names = []
        for _ in range(n):
            text, i = dec_string(payload, i)
            names.append(text)
        return 'functions %d %s' % (n, ','.join(names))
    if name == 'ipcIdentifier':
        if payload == b'\x00':
            return 'identifier -'
        text, _ = dec_string(payload, 1)
        return 'identifier ' + text
    text, i = dec_string(payload, 0)
    offset, i = dec_int(payload, i)
    ms, i = dec_int(payload, i)
    stamp = time.strptime(text, 'UTC %Y-%m-%d %H:%M:%S (%A)')
    at = calendar.timegm(stamp)
    good = before <= at <= after and time.strftime('%A', time.gmtime(at)) == text.split('(')[1][:-1]
    good = good and offset == time.localtime().tm_gmtoff and i == len(payload)
    return ('time ok %d %d' % (offset, ms)) if good else ('time bad %s %d %d' % (text, offset, ms))


args = sys.argv[1:]
host, port = args[0], int(args[1])
args = args[2:]
ctx = None
if args and args[0] == '--tls':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.load_cert_chain(args[1], args[2])
    args = args[3:]
elif args and args[0] == '--tls-anonymous':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    args = args[1:]
if ctx:
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE

try:
    raw = socket.create_connection((host, port), timeout=60)
    conn = ctx.wrap_socket(raw) if ctx else raw
    print('connected', flush=True)
except Exception as e:
    print('refused', type(e).__name__, flush=True)
    sys.exit(0)

try:
    for action in args:
        kind, _, rest = action.partition(':')
        if kind == 'send':
            conn.sendall(bytes.fromhex(rest))
        elif kind == 'req':
            num, name, payload = rest.split(':', 2)
            conn.sendall(request(int(num), name, bytes.fromhex(payload)))
        elif kind == 'read':
            for _ in range(int(rest)):
                print('frame', frame(read_frame(conn)).hex(), flush=True)
        elif kind == 'closed':
            conn.settimeout(20)
            try:
                while True:
                    print('frame', frame(read_frame(conn)).hex(), flush=True)
            except (EOFError, ConnectionError, ssl.SSLError):
                print('closed', flush=True)
            except socket.timeout:
                print('open', flush=True)
        elif kind == 'pipeline':
            count, name = rest.split(':', 1)
            count = int(count)
            conn.sendall(b''.join(request(i, name, b'p%d' % i) for i in range(count)))
            got = [response(read_frame(conn)) for _ in range(count)]
            want = [(i, b'p%d' % i) for i in range(count)]
            print('pipeline ok' if got == want else 'pipeline bad %r' % got[:4], flush=True)
        elif kind == 'flood':
            size, total = (int(x) for x in rest.split(':'))
            count = total // size
            body = b'x' * size
            sent = 0
            pending = b''
            conn.setblocking(False)
            last = time.monotonic()
            while sent < count and time.monotonic() - last < 2:
                if not pending:
                    pending = request(sent, 'ipc___TestEcho', body)
                try:
                    n = conn.send(pending)
                except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                    select.select([], [conn], [], 0.1)
                    continue
                last = time.monotonic()
                pending = pending[n:]
                if not pending:
                    sent += 1
            print('pushed', sent * size, flush=True)
            # The rest is written while the answers are read, both from this thread (a TLS socket
            # serves one thread at a time): neither direction waits for the other.
            inbox = bytearray()
            got = 0
            ok = True
            while got < count:
                moved = False
                if pending or sent < count:
                    if not pending:
                        pending = request(sent, 'ipc___TestEcho', body)
                    try:
                        pending = pending[conn.send(pending):]
                        moved = True
                        if not pending:
                            sent += 1
                    except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                        pass
                try:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        raise EOFError()
                    inbox += chunk
                    moved = True
                except (BlockingIOError, ssl.SSLWantWriteError, ssl.SSLWantReadError):
                    pass
                at = 0
                while got < count and at < len(inbox) and len(inbox) - at > inbox[at]:
                    l = inbox[at]
                    n = int.from_bytes(inbox[at + 1:at + 1 + l], 'big')
                    if len(inbox) - at < 1 + l + n:
                        break
                    num, payload = response(bytes(inbox[at + 1 + l:at + 1 + l + n]))
                    ok = ok and num == got and payload == body
                    got += 1
                    at += 1 + l + n
                del inbox[:at]
                if moved:
                    last = time.monotonic()
                elif time.monotonic() - last > 120:
                    raise TimeoutError()
                else:
                    select.select([conn], [conn] if pending or sent < count else [], [], 1)
            conn.setblocking(True)
            print('flood ok' if ok else 'flood bad', flush=True)
        elif kind == 'keep':
            count, name = rest.split(':', 1)
            conn.sendall(b''.join(request(i, name, b'') for i in range(int(count))))
            conn.settimeout(2)
            answers = 0
            try:
                while True:
                    read_frame(conn)
                    answers += 1
            except socket.timeout:
                pass
            print('answers', answers, flush=True)
            conn.settimeout(20)
        elif kind == 'pipe':
            count, name = rest.split(':', 1)
            conn.sendall(b''.join(request(i, name, b'') for i in range(int(count))))
            print('written', flush=True)
        elif kind == 'await':
            sys.stdin.readline()
        elif kind == 'drain':
            count = int(rest)
            bad = None
            for i in range(count):
                msg = read_frame(conn)
                if bad is None and (msg[0] != 2 or response(msg)[0] != i):
                    bad = '%d: %s' % (i, msg[:8].hex())
            print('drained %d in order' % count if bad is None else 'drained bad ' + bad, flush=True)
        elif kind == 'close':
            if ctx:
                # An orderly end: close_notify first, not a cut connection.
                conn.settimeout(2)
                try:
                    conn.unwrap()
                except (OSError, ssl.SSLError):
                    pass
            conn.close()
        elif kind == 'builtin':
            print(builtin(rest), flush=True)
        elif kind == 'probe':
            count, path = rest.split(':', 1)
            with open(path) as f:
                payload = enc_store(store_of_legacy_text(f.read().splitlines()))
            conn.sendall(b''.join(request(i, 'ipcAccessProbe', payload) for i in range(int(count))))
        elif kind == 'answers':
            lines = []
            for _ in range(int(rest)):
                num, payload = response(read_frame(conn))
                if payload is None:
                    lines.append((num, 'error'))
                elif payload[0] == 0:
                    lines.append((num, 'absent'))
                else:
                    members, end = dec_store(payload, 1)
                    lines.append((num, ' '.join(n for n, _ in members) + ('' if end == len(payload) else ' +')))
            for num, text in sorted(lines):
                print(num, text, flush=True)
        elif kind == 'wait':
            time.sleep(int(rest) / 1000)
        else:
            raise ValueError(action)
    print('done', flush=True)
except Exception as e:
    print(type(e).__name__, flush=True)
