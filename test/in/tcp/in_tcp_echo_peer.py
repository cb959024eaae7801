# The echo peer of the TCP channel tests: listens on the address given (port 0), prints its port,
# and echoes every connection's bytes until that connection's end, then closes it.
import socket
import sys
import threading

host = sys.argv[1]
listener = socket.socket(socket.AF_INET6 if ':' in host else socket.AF_INET, socket.SOCK_STREAM)
listener.bind((host, 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)


def serve(conn):
    with conn:
        while True:
            data = conn.recv(65536)
            if not data:
                break
            conn.sendall(data)


while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
