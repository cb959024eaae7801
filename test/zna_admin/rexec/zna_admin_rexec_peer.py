# A stand-in for the daemon's remote execution functions, for the client and command tests: TLS
# with the test's server certificate, the pinned client certificate the only one trusted, the
# shared frame codec (test/ipc/ipc_frames.py). One process serves every case of a test, driven by
# commands on standard input, one a line:
#   serve TAG CERT KEY CLIENTCERT SCRIPT
# listens on 127.0.0.1, prints "TAG port N", accepts one connection at a time and serves it.
# "ipcVersion" and unknown functions are answered with success. SCRIPT is "KEY=VALUE" settings
# split by ",":
#   start=ok|err|gate     the answer to "znaAdminRexecServerStart"; gate: success once the
#                         command "open TAG" came
#   write=ok|err          the answer to "znaAdminRexecServerWrite"
#   reads=A/B/...         the answers to the reads in turn, the last one repeating:
#     none                success without payload
#     junk                success with bytes that are no store
#     lines:N             N lines "line I"
#     exit:V              the exit value
#     both:N:V            N lines and the exit value, in one answer
#     err                 an error response
#     hold                no answer until the stop, then success without payload
#     close               closes the connection
#     sleep:MS            waits, then takes the next answer for this read
# Every request prints "TAG req MS NAME CHANNEL [DETAIL]" (MS since the case started; a start's
# DETAIL its store as "address=value" joined by ";", a write's its bytes in hex); a connection's
# end prints "TAG closed". "ready" is printed at start; the process ends when its input closes.
#   open TAG              lets the case's gated start answer
import os
import socket
import ssl
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ipc'))
import ipc_frames as f  # noqa: E402

out_lock = threading.Lock()


def say(*parts):
    with out_lock:
        print(*parts, flush=True)


def flat(members, prefix=''):
    out = []
    for name, value in members:
        if isinstance(value, list):
            out += flat(value, prefix + name + '.')
        else:
            out.append(prefix + name + '=' + (value if value is not None else ''))
    return out


def result(lines=0, exit_value=None):
    members = []
    if lines:
        width = len(str(lines - 1))
        members.append(('output', [(str(i).zfill(width), 'line %d' % i) for i in range(lines)]))
    if exit_value is not None:
        members.append(('exitValue', str(exit_value)))
    return f.enc_store(members)


class Case:
    def __init__(self, tag, script):
        self.tag = tag
        self.settings = dict(item.split('=', 1) for item in script.split(',') if item)
        self.reads = self.settings.get('reads', 'none').split('/')
        self.taken = 0
        self.begin = time.monotonic()
        self.gate = threading.Event()

    def next_read(self):
        action = self.reads[min(self.taken, len(self.reads) - 1)]
        self.taken += 1
        return action


def respond(conn, num, payload=b''):
    conn.sendall(f.frame(b'\x02' + f.enc_int(num) + f.enc_buffer(payload)))


def error(conn, num):
    conn.sendall(f.frame(b'\x03' + f.enc_int(num)))


def serve_connection(case, conn):
    held = []
    while True:
        msg = f.read_frame(conn)
        if msg[0] != 1:
            continue
        num, i = f.dec_int(msg, 1)
        name, i = f.dec_string(msg, i)
        size, i = f.dec_int(msg, i)
        payload = msg[i:i + size]
        ms = int((time.monotonic() - case.begin) * 1000)
        if not name.startswith('znaAdminRexecServer'):
            respond(conn, num)
            continue
        channel, j = f.dec_string(payload, 0)
        detail = ''
        if name == 'znaAdminRexecServerStart':
            members, _ = f.dec_store(payload, j)
            detail = ';'.join(flat(members))
        elif name == 'znaAdminRexecServerWrite':
            count, j = f.dec_int(payload, j)
            detail = payload[j:j + count].hex()
        say(case.tag, 'req', ms, name, channel, detail)
        if name == 'znaAdminRexecServerStart':
            start = case.settings.get('start', 'ok')
            if start == 'gate':
                case.gate.wait()
            (respond if start != 'err' else error)(conn, num)
        elif name == 'znaAdminRexecServerWrite':
            (respond if case.settings.get('write', 'ok') == 'ok' else error)(conn, num)
        elif name == 'znaAdminRexecServerStop':
            respond(conn, num)
            for waiting in held:
                respond(conn, waiting)
            held = []
        else:
            action = case.next_read()
            while action.startswith('sleep:'):
                time.sleep(int(action.split(':')[1]) / 1000)
                action = case.next_read()
            kind, *args = action.split(':')
            if kind == 'none':
                respond(conn, num)
            elif kind == 'junk':
                respond(conn, num, b'\xff\x00junk')
            elif kind == 'lines':
                respond(conn, num, result(int(args[0])))
            elif kind == 'exit':
                respond(conn, num, result(0, int(args[0])))
            elif kind == 'both':
                respond(conn, num, result(int(args[0]), int(args[1])))
            elif kind == 'err':
                error(conn, num)
            elif kind == 'hold':
                held.append(num)
            elif kind == 'close':
                return
            else:
                raise ValueError(action)


cases = {}


def serve(tag, cert, key, client, script):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(client)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    case = cases[tag] = Case(tag, script)
    say(tag, 'port', listener.getsockname()[1])
    while True:
        raw, _ = listener.accept()
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
            serve_connection(case, conn)
            conn.close()
        except Exception:
            pass
        say(tag, 'closed')


say('ready')
for line in sys.stdin:
    words = line.split()
    if len(words) == 6 and words[0] == 'serve':
        threading.Thread(target=serve, args=words[1:], daemon=True).start()
    elif len(words) == 2 and words[0] == 'open' and words[1] in cases:
        cases[words[1]].gate.set()
