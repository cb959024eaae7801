# The peer of the UDP tests, one command a line on standard input, one answer a line:
#   bind NAME HOST PORT [tos]  -> the bound port (tos: report IP_TOS / IPV6_TCLASS of what arrives)
#   send NAME HOST PORT [HEX]  -> ok
#   recv NAME MS               -> "HOST PORT HEX|- TOS|-" or "none" after MS milliseconds
#   raw0 SRC DST PORT HEX      -> ok: a UDP datagram from source port 0 through a raw socket
#   close NAME                 -> ok (also for a name not bound)
import select
import socket
import struct
import sys

socks = {}


def family(host):
    return socket.AF_INET6 if ':' in host else socket.AF_INET


def answer(text):
    sys.stdout.write(text + '\n')
    sys.stdout.flush()


def recv(s, ms):
    if not select.select([s], [], [], ms / 1000.0)[0]:
        return 'none'
    data, ancillary, _, addr = s.recvmsg(70000, 256)
    tos = '-'
    for level, kind, value in ancillary:
        if (level, kind) in ((socket.IPPROTO_IP, socket.IP_TOS), (socket.IPPROTO_IPV6, socket.IPV6_TCLASS)):
            tos = str(value[0] if len(value) == 1 else struct.unpack('i', value[:4])[0])
    return '%s %d %s %s' % (addr[0], addr[1], data.hex() or '-', tos)


def raw0(src, dst, port, payload):
    # Checksum 0 is "none" on IPv4; on IPv6 the kernel fills it in at offset 6.
    s = socket.socket(family(dst), socket.SOCK_RAW, socket.IPPROTO_UDP)
    if family(dst) == socket.AF_INET6:
        s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_CHECKSUM, 6)
    s.bind((src, 0))
    s.sendto(struct.pack('!HHHH', 0, port, 8 + len(payload), 0) + payload, (dst, 0))
    s.close()


for line in sys.stdin:
    w = line.split()
    if not w:
        continue
    if w[0] == 'bind':
        s = socket.socket(family(w[2]), socket.SOCK_DGRAM)
        if len(w) > 4:
            if family(w[2]) == socket.AF_INET:
                s.setsockopt(socket.IPPROTO_IP, socket.IP_RECVTOS, 1)
            else:
                s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_RECVTCLASS, 1)
        s.bind((w[2], int(w[3])))
        socks[w[1]] = s
        answer(str(s.getsockname()[1]))
    elif w[0] == 'send':
        socks[w[1]].sendto(bytes.fromhex(w[4]) if len(w) > 4 else b'', (w[2], int(w[3])))
        answer('ok')
    elif w[0] == 'recv':
        answer(recv(socks[w[1]], int(w[2])))
    elif w[0] == 'raw0':
        raw0(w[1], w[2], int(w[3]), bytes.fromhex(w[4]))
        answer('ok')
    elif w[0] == 'close':
        if w[1] in socks:
            socks.pop(w[1]).close()
        answer('ok')
