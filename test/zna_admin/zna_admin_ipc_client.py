# The IPC client of the administration tests, apart from the library: the shared frame codec
# (test/ipc/ipc_frames.py) and the binary store form. Usage:
#   zna_admin_ipc_client.py HOST PORT CERT KEY
# connects over TLS with the client certificate (CERT "-": none; the server is not checked),
# prints "connected", then serves one command a line on standard input, a JSON object:
#   {"requests": [{"fn": NAME, "payload": HEX | "store": STORE}, ...], "statvfs": PATH}
# sends the requests at once (numbers 0..n-1), reads the n answers and prints, in request order,
#   "R N ok K" and K lines "PATH=VALUE" (the store's values in wire order, sub-store addresses
#   joined by "/"; a success without a payload: "R N ok 0"), "R N error" for an error response, "R N undecodable" when the payload is not
#   one store, or "R N closed" for each answer the server's end of the connection left out;
# with "statvfs", then "S TOTAL FREE AVAILABLE" in bytes as os.statvfs gives them for PATH;
# and ". N" at the end of the Nth command (from 1). STORE is a JSON object whose members are
# text values or nested objects, in order.
import json
import os
import socket
import ssl
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipc'))
from ipc_frames import dec_int, enc_int, enc_string, read_frame, request  # noqa: E402


def enc_store(obj):
    out = bytearray(enc_int(len(obj)))
    for addr, value in obj.items():
        out += enc_string(addr)
        if isinstance(value, dict):
            out += b'\x00\x01' + enc_store(value)
        else:
            out += b'\x01' + enc_string(str(value)) + b'\x00'
    return bytes(out)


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


def dec_flag(b, i):
    if b[i] > 1:
        raise ValueError('flag %d' % b[i])
    return b[i] == 1, i + 1


def dec_store(b, i, prefix, lines):
    n, i = dec_int(b, i)
    for _ in range(n):
        addr, i = dec_string(b, i)
        has, i = dec_flag(b, i)
        if has:
            value, i = dec_string(b, i)
            lines.append('%s%s=%s' % (prefix, addr, value))
        has, i = dec_flag(b, i)
        if has:
            i = dec_store(b, i, prefix + addr + '/', lines)
    return i


def answer_lines(payload):
    """The lines of the store; a success without a payload has none."""
    lines = []
    if not payload:
        return lines
    try:
        if dec_store(payload, 0, '', lines) != len(payload):
            return None
    except (IndexError, ValueError):
        return None
    return lines


def connect(host, port, cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if cert != '-':
        ctx.load_cert_chain(cert, key)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection((host, port), timeout=300)
    raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return ctx.wrap_socket(raw)


def serve(conn):
    commands = 0
    for line in sys.stdin:
        if not line.strip():
            continue
        commands += 1
        command = json.loads(line)
        reqs = command.get('requests', [])
        wire = b''
        for num, req in enumerate(reqs):
            payload = enc_store(req['store']) if 'store' in req else bytes.fromhex(req.get('payload', ''))
            wire += request(num, req['fn'], payload)
        answers = {}
        try:
            conn.sendall(wire)
            while len(answers) < len(reqs):
                msg = read_frame(conn)
                num, i = dec_int(msg, 1)
                if msg[0] == 3:
                    answers[num] = None
                else:
                    n, i = dec_int(msg, i)
                    answers[num] = msg[i:i + n]
        except (OSError, EOFError, ValueError):
            pass
        for num in range(len(reqs)):
            if num not in answers:
                print('R %d closed' % num)
            elif answers[num] is None:
                print('R %d error' % num)
            else:
                lines = answer_lines(answers[num])
                if lines is None:
                    print('R %d undecodable' % num)
                else:
                    print('R %d ok %d' % (num, len(lines)))
                    for l in lines:
                        print(l)
        if 'statvfs' in command:
            v = os.statvfs(command['statvfs'])
            print('S %d %d %d' % (v.f_frsize * v.f_blocks, v.f_frsize * v.f_bfree, v.f_frsize * v.f_bavail))
        print('. %d' % commands, flush=True)


host, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
try:
    connection = connect(host, port, cert, key)
except (OSError, ssl.SSLError) as e:
    print('refused', type(e).__name__, flush=True)
    sys.exit(0)
print('connected', flush=True)
serve(connection)
