# An IPC client of its own for the control protocol tests, one process for a whole suite: it reads
# commands from its input, one a line, and answers each with exactly one line; commands joined by
# " && " on one line are answered on one line, joined by " | ".
#   open C / close C         connects connection C to 127.0.0.1:PORT (prints "open C") / closes it
#   start C N ZERO S K [X]    "ipcControlStart" as request N: Int ZERO, identifiers S and K, bytes X
#   stop|state|terminate C N S [X]   that function with identifier S and bytes X after it
#   notify C N S TEXT [X]     "ipcControlSetNotify" with the flags' text ("-" for the empty text)
#   request C N S NAME [X]    "ipcControlRequest" with the function name and payload bytes X
#   raw C N FUNCTION [X]      any function with payload bytes X
#   each of these prints "sent"
#   read C K                  reads K frames and prints them joined by " ; ": "ok N [HEX]" for a
#                             response, "err N" for an error response, "note CHANNEL TYPE [HEX]"
#                             for a notify (HEX: the payload after the type); "timeout" or "eof"
#                             when they do not come
#   quiet C MS                "quiet" when no frame comes within MS, else the frame as above
# Usage: ipc_control_client.py PORT
import os
import socket
import sys


# The shared codec, imported without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from ipc_frames import dec_int, enc_buffer, enc_int, enc_string, read_frame, request  # noqa: E402


def show(msg):
    if msg[0] in (2, 3):
        num, i = dec_int(msg, 1)
        if msg[0] == 3:
            return 'err %d' % num
        n, i = dec_int(msg, i)
        return ('ok %d %s' % (num, msg[i:i + n].hex())).rstrip()
    if msg[0] == 4:
        n, i = dec_int(msg, 1)
        channel = msg[i:i + n].decode('ascii')
        n, i = dec_int(msg, i + n)
        payload = msg[i:i + n]
        kind, j = dec_int(payload, 0)
        return ('note %s %d %s' % (channel, kind, payload[j:].hex())).rstrip()
    return 'bad ' + msg.hex()


def ident(text):
    return enc_buffer(text.encode('ascii'))


def extra(words, at):
    return bytes.fromhex(words[at]) if len(words) > at else b''


def run(words):
    kind = words[0]
    if kind == 'open':
        conns[words[1]] = socket.create_connection(('127.0.0.1', port), timeout=120)
        return 'open ' + words[1]
    conn = conns[words[1]]
    if kind == 'close':
        conn.close()
        del conns[words[1]]
        return 'closed ' + words[1]
    if kind in ('read', 'quiet'):
        count = int(words[2]) if kind == 'read' else 1
        conn.settimeout(120 if kind == 'read' else int(words[2]) / 1000)
        shown = []
        try:
            for _ in range(count):
                shown.append(show(read_frame(conn)))
        except socket.timeout:
            shown.append('quiet' if kind == 'quiet' else 'timeout')
        except (EOFError, ConnectionError):
            shown.append('eof')
        return ' ; '.join(shown)
    num = int(words[2])
    if kind == 'start':
        name, payload = 'ipcControlStart', enc_int(int(words[3])) + ident(words[4]) + ident(words[5]) + extra(words, 6)
    elif kind in ('stop', 'state', 'terminate'):
        name = 'ipcControl' + kind.capitalize()
        payload = ident(words[3]) + extra(words, 4)
    elif kind == 'notify':
        name = 'ipcControlSetNotify'
        payload = ident(words[3]) + enc_string('' if words[4] == '-' else words[4]) + extra(words, 5)
    elif kind == 'request':
        name, payload = 'ipcControlRequest', ident(words[3]) + enc_string(words[4]) + extra(words, 5)
    elif kind == 'raw':
        name, payload = words[3], extra(words, 4)
    else:
        raise ValueError(kind)
    conn.sendall(request(num, name, payload))
    return 'sent'


def run_safely(words):
    try:
        return run(words)
    except Exception as e:
        return 'failed ' + type(e).__name__


port = int(sys.argv[1])
conns = {}
for line in sys.stdin:
    parts = [p.split() for p in line.split(' && ') if p.strip()]
    if parts:
        print(' | '.join(run_safely(words) for words in parts), flush=True)
