# The python ssl peer of the TLS transfer tests. Usage:
#   ins_tls_transfer_peer.py MODE HOST CERT KEY [KEYLOG]
# listens on HOST port 0 as a TLS server (TLS 1.2 for a MODE ending in "12": echo12, drop12, forge12;
# else the default, which is 1.3),
# prints the port, takes one connection and then, by MODE:
#   echo, echo12  echoes until the client's close_notify, then completes the shutdown (unwrap)
#   sink          reads until close_notify, then unwraps; prints "<bytes> <sha256> <how it ended>"
#   slowsink      as sink, but starts reading one second after it got SIGUSR1
#   drop          reads 1 byte, then closes TCP without close_notify
#   shutdown      unwraps at once (sends close_notify first) and prints how the unwrap ended
#   forge         reads 1 byte, then writes an application-data record with a wrong MAC straight
#                 to the socket and prints "forged" once the client closed TCP
# "how it ended" is "close_notify" for a clean SSLZeroReturnError or empty read after
# close_notify, or the exception's class name otherwise.
import hashlib
import os
import select
import signal
import socket
import ssl
import sys
import time

mode, host, cert, key = sys.argv[1:5]
# Held from the start, so a SIGUSR1 that comes early waits for sigwait.
signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGUSR1})
keylog = sys.argv[5] if len(sys.argv) > 5 else None

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
if mode.endswith('12'):
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    mode = mode[:-2]
if keylog:
    ctx.keylog_filename = keylog

listener = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET, socket.SOCK_STREAM)
listener.bind((host, 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
raw, _ = listener.accept()
# Without ragged-EOF suppression a TCP close without close_notify raises instead of reading as end.
conn = ctx.wrap_socket(raw, server_side=True, suppress_ragged_eofs=False)


def read_all(digest):
    # One buffer for every read: recv(n) makes an n-byte object per call and shrinks it to the
    # record it got, which maps and unmaps a megabyte a record.
    buf = bytearray(1 << 20)
    view = memoryview(buf)
    total = 0
    while True:
        try:
            n = conn.recv_into(buf)
        except ssl.SSLZeroReturnError:
            return total, 'close_notify'
        except Exception as e:  # noqa: BLE001 - the test reads the class name
            return total, type(e).__name__
        if not n:
            return total, 'close_notify'
        total += n
        if digest is not None:
            digest.update(view[:n])
        else:
            conn.sendall(view[:n])


def unwrap():
    try:
        conn.unwrap()
        return 'unwrapped'
    except Exception as e:  # noqa: BLE001
        return type(e).__name__


if mode == 'echo':
    total, how = read_all(None)
    print(total, how, unwrap(), flush=True)
elif mode in ('sink', 'slowsink'):
    if mode == 'slowsink':
        signal.sigwait({signal.SIGUSR1})
        time.sleep(1)
    digest = hashlib.sha256()
    total, how = read_all(digest)
    print(total, digest.hexdigest(), how, unwrap(), flush=True)
elif mode == 'drop':
    conn.recv(1)
    conn.close()
    print('dropped', flush=True)
elif mode == 'forge':
    conn.recv(1)
    # Anyone on the path can write this: no key needed, only the record layer's framing.
    os.write(conn.fileno(), bytes([0x17, 0x03, 0x03, 0x00, 0x20]) + os.urandom(32))
    deadline = time.monotonic() + 30
    try:
        while time.monotonic() < deadline:
            if select.select([conn.fileno()], [], [], 1)[0] and not os.read(conn.fileno(), 4096):
                break
    except ConnectionError:
        pass
    print('forged', flush=True)
elif mode == 'shutdown':
    print(unwrap(), flush=True)
sys.stdout.flush()
