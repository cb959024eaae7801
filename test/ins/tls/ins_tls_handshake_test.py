# The far ends of the TLS handshake tests, on HOST port 0; the first line is "PORT <port>".
#   silent HOST                  accepts connections and never answers
#   server HOST CERT KEY CA      a TLS server asking for a client certificate under CA; for each
#                                connection prints "SNI <name>" (None without the extension) and,
#                                after the handshake, "PEER <commonName>" or "FAILED <reason>"
import socket
import ssl
import sys

mode, host = sys.argv[1], sys.argv[2]
family = socket.AF_INET6 if ':' in host else socket.AF_INET
listener = socket.socket(family, socket.SOCK_STREAM)
listener.bind((host, 0))
listener.listen(512)
print('PORT %d' % listener.getsockname()[1], flush=True)

if mode == 'silent':
    held = []
    while True:
        held.append(listener.accept()[0])

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[3], sys.argv[4])
context.load_verify_locations(sys.argv[5])
context.verify_mode = ssl.CERT_OPTIONAL


def sni(sock, name, ctx):
    print('SNI %s' % name, flush=True)


context.sni_callback = sni
while True:
    conn = listener.accept()[0]
    try:
        tls = context.wrap_socket(conn, server_side=True)
        peer = tls.getpeercert()
        names = [v for rdn in (peer or {}).get('subject', ()) for k, v in rdn if k == 'commonName']
        print('PEER %s' % (names[0] if names else None), flush=True)
        tls.recv(1)
        tls.close()
    except (ssl.SSLError, OSError) as error:
        print('FAILED %s' % error, flush=True)
        conn.close()
