# The remote execution tests' IPC peer: several TLS sessions in one process, requests sent without
# waiting for their answers, answers collected as they come. Usage:
#   zna_admin_rexec_server_peer.py HOST PORT
# One command a line on standard input, a JSON object, each ending with ". N" (the Nth command):
#   {"op": "open", "s": S, "cert": PATH, "key": PATH}   session S ("-": no certificate);
#       prints "O S connected" or "O S refused TYPE"
#   {"op": "send", "s": S, "reqs": [{"n": N, "fn": NAME, "values": [V, ...]} | {"n": N, "fn": NAME,
#       "hex": HEX}, ...]}  sends the requests at once; a value is {"string": TEXT},
#       {"store": [[NAME, TEXT | [...]], ...]} or {"buffer": HEX}, coded one after another
#   {"op": "wait", "s": S, "n": [N, ...]}  waits for these answers and prints each, in that order:
#       "A N ok K" and K lines "PATH=VALUE" (the legacy binary store of the answer, sub-store
#       addresses joined by "/"; no payload: K 0), "A N error", "A N undecodable", "A N closed"
#       (the connection ended first)
#   {"op": "got", "s": S}  prints "G N..." the numbers answered so far, in arrival order
#   {"op": "close", "s": S}
import json
import os
import select
import socket
import ssl
import sys
import threading

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'ipc'))
from ipc_frames import dec_int, dec_store, enc_buffer, enc_store, enc_string, request  # noqa: E402


def store_members(items):
    return [(name, value if isinstance(value, str) else store_members(value)) for name, value in items]


def payload_of(req):
    if 'hex' in req:
        return bytes.fromhex(req['hex'])
    out = b''
    for v in req['values']:
        if 'string' in v:
            out += enc_string(v['string'])
        elif 'store' in v:
            out += enc_store(store_members(v['store']))
        else:
            out += enc_buffer(bytes.fromhex(v['buffer']))
    return out


def lines_of(members, prefix, out):
    for name, value in members:
        if isinstance(value, str):
            out.append('%s%s=%s' % (prefix, name, value))
        elif value is not None:
            lines_of(value, prefix + name + '/', out)


def answer_text(num, answer):
    if answer is None:
        return 'A %d closed' % num
    if answer is False:
        return 'A %d error' % num
    if not answer:
        return 'A %d ok 0' % num
    try:
        members, end = dec_store(answer, 0)
        if end != len(answer):
            raise ValueError('trailing bytes')
    except (IndexError, ValueError):
        return 'A %d undecodable' % num
    lines = []
    lines_of(members, '', lines)
    return '\n'.join(['A %d ok %d' % (num, len(lines))] + lines)


def take_frame(buf):
    """The first whole frame's message, taken out of buf; None until all of it came."""
    if not buf:
        return None
    size = buf[0]
    if size > 8:
        raise ValueError('first byte')
    if len(buf) < 1 + size:
        return None
    n = int.from_bytes(buf[1:1 + size], 'big') if size else 0
    if len(buf) < 1 + size + n:
        return None
    msg = bytes(buf[1 + size:1 + size + n])
    del buf[:1 + size + n]
    return msg


class Session:
    """One TLS connection, its socket non-blocking: an SSL object is not safe to use from two
    threads at once (a write beside a blocked read of the receiving thread could vanish without
    an error), so every call on it holds io, and the receiving thread waits for input without."""

    def __init__(self, conn):
        self.conn = conn
        conn.setblocking(False)
        self.io = threading.Lock()
        self.cond = threading.Condition()
        self.answers = {}  # number -> payload bytes, False for an error
        self.order = []
        self.ended = False
        threading.Thread(target=self.receive, daemon=True).start()

    def received(self):
        """What the connection holds by now; raises EOFError at its end."""
        data = bytearray()
        with self.io:
            while True:
                try:
                    chunk = self.conn.recv(1 << 16)
                except (ssl.SSLWantReadError, ssl.SSLWantWriteError):
                    return data
                if not chunk:
                    raise EOFError()
                data += chunk

    def receive(self):
        buf = bytearray()
        try:
            while True:
                select.select([self.conn], [], [])
                buf += self.received()
                while (msg := take_frame(buf)) is not None:
                    num, i = dec_int(msg, 1)
                    if msg[0] == 3:
                        answer = False
                    else:
                        n, i = dec_int(msg, i)
                        answer = msg[i:i + n]
                    with self.cond:
                        self.answers[num] = answer
                        self.order.append(num)
                        self.cond.notify_all()
        except (OSError, EOFError, ValueError, IndexError):
            pass
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def send(self, wire):
        # Waits without io, so that the answers keep coming while the server's input is full.
        view = memoryview(wire)
        while view:
            wait = ([], [])
            with self.io:
                try:
                    view = view[self.conn.send(view):]
                except ssl.SSLWantReadError:
                    wait = ([self.conn], [])
                except (ssl.SSLWantWriteError, BlockingIOError):
                    wait = ([], [self.conn])
            if wait != ([], []):
                select.select(wait[0], wait[1], [])

    def close(self):
        with self.io:
            try:
                self.conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.conn.close()

    def wait(self, num):
        with self.cond:
            self.cond.wait_for(lambda: num in self.answers or self.ended, timeout=600)
            return self.answers.get(num)


def connect(host, port, cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if cert != '-':
        ctx.load_cert_chain(cert, key)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection((host, port), timeout=600)
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    conn = ctx.wrap_socket(raw)
    conn.settimeout(None)
    return conn


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    sessions = {}
    for count, line in enumerate(sys.stdin, 1):
        cmd = json.loads(line)
        op, s = cmd['op'], cmd.get('s')
        out = []
        if op == 'open':
            try:
                sessions[s] = Session(connect(host, port, cmd['cert'], cmd['key']))
                out.append('O %s connected' % s)
            except (OSError, ssl.SSLError) as e:
                out.append('O %s refused %s' % (s, type(e).__name__))
        elif op == 'send':
            wire = b''.join(request(r['n'], r['fn'], payload_of(r)) for r in cmd['reqs'])
            try:
                sessions[s].send(wire)
            except OSError:
                pass
        elif op == 'wait':
            out.extend(answer_text(n, sessions[s].wait(n)) for n in cmd['n'])
        elif op == 'got':
            with sessions[s].cond:
                out.append(' '.join(['G'] + [str(n) for n in sessions[s].order]))
        elif op == 'close':
            sessions.pop(s).close()
        out.append('. %d' % count)
        print('\n'.join(out), flush=True)


main()
