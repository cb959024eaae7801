# The far end of the transport channel tests, with a frame codec of its own. Usage:
#   ipc_transport_peer.py HOST [--tls CERT KEY CA] ACTION...
# listens on HOST port 0 (TLS server demanding a client certificate under CA with --tls), prints
# the port, takes one connection and runs the actions in order:
#   send:HEX        writes the bytes in one call
#   bytewise:HEX    writes them one byte per call, 20 ms apart
#   frame:N         writes one frame of N bytes 'z'
#   echo:COUNT      reads COUNT frames and writes each payload back as a frame
#   close           closes the connection in order (TLS: close_notify first)
#   reset           closes it with a reset (SO_LINGER 0)
#   drain           reads until the client closes
#   push:N:SIZE     writes N frames of SIZE bytes each
# and prints "done" at the end, or the exception's name when an action failed.
import socket
import ssl
import struct
import sys
import time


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
    if l > 8:
        raise ValueError('first byte')
    n = int.from_bytes(read_exact(conn, l), 'big') if l else 0
    return read_exact(conn, n)


args = sys.argv[1:]
host = args.pop(0)
ctx = None
if args and args[0] == '--tls':
    cert, key, ca = args[1:4]
    args = args[4:]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(ca)

listener = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET, socket.SOCK_STREAM)
listener.bind((host, 0))
listener.listen(1)
print(listener.getsockname()[1], flush=True)
raw, _ = listener.accept()
raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
conn = ctx.wrap_socket(raw, server_side=True) if ctx else raw
try:
    for action in args:
        name, _, arg = action.partition(':')
        if name == 'send':
            conn.sendall(bytes.fromhex(arg))
        elif name == 'bytewise':
            for b in bytes.fromhex(arg):
                conn.sendall(bytes([b]))
                time.sleep(0.02)
        elif name == 'frame':
            conn.sendall(frame(b'z' * int(arg)))
        elif name == 'echo':
            for _ in range(int(arg)):
                conn.sendall(frame(read_frame(conn)))
        elif name == 'close':
            if ctx:
                conn = conn.unwrap()
            conn.close()
        elif name == 'reset':
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
            raw.close()
        elif name == 'push':
            count, size = (int(x) for x in arg.split(':'))
            one = frame(b'p' * size)
            for _ in range(count):
                conn.sendall(one)
        elif name == 'drain':
            while conn.recv(1 << 16):
                pass
    print('done', flush=True)
except Exception as e:
    print(type(e).__name__, flush=True)
