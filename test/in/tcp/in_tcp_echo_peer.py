# The echo peer of the TCP channel tests: listens on each address given (port 0), prints their
# ports on one line, and echoes every connection's bytes until its end, then closes it. A line
# "connect HOST PORT" on standard input makes it connect there and echo that connection as well.
import socket
import sys
import threading

listeners = []
for host in sys.argv[1:]:
    listener = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((host, 0))
    listener.listen(64)
    listeners.append(listener)
print(' '.join(str(s.getsockname()[1]) for s in listeners), flush=True)


def serve(conn):
    with conn:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            conn.sendall(data)


def accept(listener):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


for listener in listeners:
    threading.Thread(target=accept, args=(listener,), daemon=True).start()
for line in sys.stdin:
    w = line.split()
    if len(w) == 3 and w[0] == 'connect':
        try:
            serving = socket.create_connection((w[1], int(w[2])))
        except OSError:
            continue
        threading.Thread(target=serve, args=(serving,), daemon=True).start()
threading.Event().wait()
