# An IPC client of the trace channel functions with the frame codec of the IPC server tests: one
# process serves a whole test, several TLS sessions at once, driven by lines on standard input:
#   connect S                  opens session S (prints "connected S" or "refused S NAME")
#   req S NUM NAME HEX         sends one request with the payload given in hex
#   wait S NUM [PATH]          waits for the answer to request NUM and prints "answer NUM ok LEN"
#                              or "answer NUM error"; a payload is appended to PATH when given
#   drain S NUM ID PATH MARKER reads channel ID (request numbers from NUM on), appending each
#                              payload to PATH, until the file holds the text MARKER or a read
#                              fails; prints "drained BYTES READS" or "drain error BYTES READS"
#   close S                    closes session S's connection
#   quit                       ends the client
# Answers of a session may come in any order; each is kept by its request number until waited for.
import os
import socket
import ssl
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'ipc'))
from ipc_frames import dec_int, enc_string, read_frame, request  # noqa: E402

host, port, cert, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_cert_chain(cert, key)
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE

sessions = {}
answers = {}


def answer(s, num):
    """(True, payload) or (False, None) of the answer to request num of session s."""
    got = answers.setdefault(s, {})
    while num not in got:
        msg = read_frame(sessions[s])
        n, i = dec_int(msg, 1)
        if msg[0] == 3:
            got[n] = (False, None)
        else:
            length, i = dec_int(msg, i)
            got[n] = (True, msg[i:i + length])
    return got.pop(num)


def append(path, payload):
    with open(path, 'ab') as f:
        f.write(payload)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    try:
        cmd = words[0]
        if cmd == 'connect':
            try:
                raw = socket.create_connection((host, port), timeout=600)
                sessions[words[1]] = ctx.wrap_socket(raw)
                print('connected', words[1], flush=True)
            except Exception as e:
                print('refused', words[1], type(e).__name__, flush=True)
        elif cmd == 'req':
            payload = bytes.fromhex(words[4]) if len(words) > 4 else b''
            sessions[words[1]].sendall(request(int(words[2]), words[3], payload))
        elif cmd == 'wait':
            ok, payload = answer(words[1], int(words[2]))
            if ok and len(words) > 3:
                append(words[3], payload)
            print('answer', words[2], 'ok %d' % len(payload) if ok else 'error', flush=True)
        elif cmd == 'drain':
            s, num, ident, path, marker = words[1], int(words[2]), words[3], words[4], words[5].encode()
            total = reads = 0
            tail = b''
            while True:
                sessions[s].sendall(request(num, 'trioIpcServerRead', enc_string(ident)))
                ok, payload = answer(s, num)
                num += 1
                reads += 1
                if not ok:
                    print('drain error', total, reads, flush=True)
                    break
                append(path, payload)
                total += len(payload)
                window = tail + payload
                tail = window[-len(marker):]
                if marker in window:
                    print('drained', total, reads, flush=True)
                    break
        elif cmd == 'close':
            answers.pop(words[1], None)
            # No close_notify exchange: the server answers none while a read is held.
            sessions.pop(words[1]).close()
        elif cmd == 'quit':
            break
        else:
            raise ValueError(cmd)
    except Exception as e:
        print('failed', line.strip(), type(e).__name__, e, flush=True)
print('done', flush=True)
