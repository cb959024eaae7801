# Clients of the TLS listener tests. Usage:
#   ins_tls_listener_peer.py HOST PORT SOURCE[:tls|:plain] ...
# connects to HOST:PORT once per SOURCE address (bound as the source, in the order given, one after
# the other without waiting for the earlier ones), then for each connection: tls sends "ping" over
# TLS (no verification) and reads until the end; plain reads until the end. Prints one line per
# connection: "data <text>", "eof" (closed without data) or the exception's class name.
import socket
import ssl
import sys

host, port = sys.argv[1], int(sys.argv[2])
family = socket.AF_INET6 if ':' in host else socket.AF_INET
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE

conns = []
for spec in sys.argv[3:]:
    source, _, kind = spec.partition(':')
    s = socket.socket(family, socket.SOCK_STREAM)
    s.settimeout(20)
    s.bind((source, 0))
    s.connect((host, port))
    conns.append((s, kind or 'tls'))

for s, kind in conns:
    try:
        if kind == 'tls':
            t = ctx.wrap_socket(s, suppress_ragged_eofs=False)
            t.sendall(b'ping')
            got = b''
            while True:
                data = t.recv(4096)
                if not data:
                    break
                got += data
        else:
            got = s.recv(4096)
        print('data ' + got.decode() if got else 'eof', flush=True)
    except Exception as e:  # noqa: BLE001 - the test reads the class name
        print(type(e).__name__, flush=True)
