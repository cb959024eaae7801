# An IPC server with a frame and message codec of its own, for the client tests; one process
# serves every case of a test, driven by commands on standard input, one a line:
#   serve TAG MODE SCRIPT   MODE "tcp" or "tls:CERT:KEY:CLIENTCERT" (the client certificate is the
#                           only one trusted). Listens on 127.0.0.1 (or the address of "at:ADDR:"
#                           before MODE's name: "at:127.0.0.1:tcp"), prints "TAG port N", accepts
#                           one connection and runs SCRIPT on it: actions split by ","
#     read:N                reads N requests, each printed as "TAG req NUM NAME PAYLOADHEX"
#     resp:I[:HEX]          answers the I-th request read with HEX (default: its own payload;
#                           "-": none)
#     err:I                 answers it with an error response
#     num:NUM:HEX           a response under a number of its own choosing
#     notify:CHANNEL:HEX    a notify on the channel (text, sent as its bytes)
#     flood:N:CHANNEL:SIZE  N notifies of SIZE bytes each, sent as fast as the client takes them;
#                           "TAG sent M" each time another MiB has gone out
#     raw:HEX               writes the bytes as they are
#     frame:HEX             writes the bytes as one frame
#     wait                  waits until the client closes
#     close                 closes the connection
#   Over TLS the connection first prints "TAG sni NAME" ("-" for none) and "TAG peer SHA256" of the
#   client's certificate (DER); every case ends with "TAG done" or "TAG failed EXCEPTION".
# "ready" is printed at start; the process ends when its input closes.
import hashlib
import socket
import ssl
import sys
import threading

out_lock = threading.Lock()


def say(*parts):
    with out_lock:
        print(*parts, flush=True)


def enc_int(v):
    neg = v < 0
    m = -v if neg else v
    if m == 0:
        return b'\x00'
    b = m.to_bytes((m.bit_length() + 7) // 8, 'big')
    return bytes([(0x80 if neg else 0) + len(b)]) + b


def enc_buffer(b):
    return enc_int(len(b)) + b


def frame(payload):
    n = len(payload)
    length = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([len(length)]) + length + payload


def read_exact(conn, count):
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(min(count - len(data), 1 << 20))
        if not chunk:
            raise EOFError()
        data += chunk
    return bytes(data)


def read_frame(conn):
    l = read_exact(conn, 1)[0]
    n = int.from_bytes(read_exact(conn, l), 'big') if l else 0
    return read_exact(conn, n)


def dec_int(b, i):
    h = b[i]
    v = int.from_bytes(b[i + 1:i + 1 + (h & 0x7F)], 'big')
    return (-v if h & 0x80 else v), i + 1 + (h & 0x7F)


def dec_request(msg):
    num, i = dec_int(msg, 1)
    count, i = dec_int(msg, i)
    name = ''
    for _ in range(count):
        c = msg[i]
        if c < 0x80:
            name += chr(c)
            i += 1
        else:
            name += chr(((c & 0x7F) << 16) | (msg[i + 1] << 8) | msg[i + 2])
            i += 3
    n, i = dec_int(msg, i)
    return num, name, msg[i:i + n]


def run(tag, conn, script):
    requests = []
    for action in script.split(','):
        kind, _, rest = action.partition(':')
        if kind == 'read':
            for _ in range(int(rest)):
                num, name, payload = dec_request(read_frame(conn))
                requests.append((num, payload))
                say(tag, 'req', num, name, payload.hex() or '-')
        elif kind == 'resp':
            index, _, data = rest.partition(':')
            num, payload = requests[int(index)]
            body = b'' if data == '-' else bytes.fromhex(data) if data else payload
            conn.sendall(frame(b'\x02' + enc_int(num) + enc_buffer(body)))
        elif kind == 'err':
            conn.sendall(frame(b'\x03' + enc_int(requests[int(rest)][0])))
        elif kind == 'num':
            num, _, data = rest.partition(':')
            conn.sendall(frame(b'\x02' + enc_int(int(num)) + enc_buffer(bytes.fromhex(data))))
        elif kind == 'notify':
            channel, _, data = rest.partition(':')
            conn.sendall(frame(b'\x04' + enc_buffer(channel.encode()) + enc_buffer(bytes.fromhex(data))))
        elif kind == 'flood':
            count, channel, size = rest.split(':')
            one = frame(b'\x04' + enc_buffer(channel.encode()) + enc_buffer(b'n' * int(size)))
            sent = 0
            try:
                for _ in range(int(count)):
                    conn.sendall(one)
                    if (sent + len(one)) >> 20 > sent >> 20:
                        say(tag, 'sent', (sent + len(one)) >> 20)
                    sent += len(one)
            except (OSError, ssl.SSLError):
                say(tag, 'flood cut')
        elif kind == 'raw':
            conn.sendall(bytes.fromhex(rest))
        elif kind == 'frame':
            conn.sendall(frame(bytes.fromhex(rest)))
        elif kind == 'wait':
            try:
                while conn.recv(65536):
                    pass
            except (OSError, ssl.SSLError):
                pass
        elif kind == 'close':
            conn.close()
        else:
            raise ValueError(action)


def serve(tag, mode, script):
    host = '127.0.0.1'
    if mode.startswith('at:'):
        _, host, mode = mode.split(':', 2)
    ctx = None
    seen = {'sni': '-'}
    if mode.startswith('tls:'):
        _, cert, key, client = mode.split(':')
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        ctx.verify_mode = ssl.CERT_REQUIRED
        ctx.load_verify_locations(client)

        def sni(sock, name, context):
            seen['sni'] = name or '-'
        ctx.sni_callback = sni
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((host, 0))
    listener.listen(1)
    say(tag, 'port', listener.getsockname()[1])
    try:
        raw, _ = listener.accept()
        listener.close()
        conn = raw
        if ctx:
            conn = ctx.wrap_socket(raw, server_side=True)
            say(tag, 'sni', seen['sni'])
            say(tag, 'peer', hashlib.sha256(conn.getpeercert(True)).hexdigest())
        run(tag, conn, script)
        say(tag, 'done')
    except Exception as e:
        say(tag, 'failed', type(e).__name__)


say('ready')
for line in sys.stdin:
    words = line.split()
    if len(words) == 4 and words[0] == 'serve':
        threading.Thread(target=serve, args=words[1:], daemon=True).start()
