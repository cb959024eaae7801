"""Clients of the TCP listener tests: one connection to host:port from each source address; then,
client by client, what it reads: "data <text>" (answered with the text reversed), "eof", "reset"
or "timeout"."""
import socket
import sys

host, port, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
family = socket.AF_INET6 if ":" in host else socket.AF_INET
clients = []
for source in sources:
    s = socket.socket(family, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.connect((host, port))
    clients.append(s)
for s in clients:
    s.settimeout(20)
    try:
        data = s.recv(65536)
        if data:
            s.sendall(data[::-1])
            print("data " + data.decode(), flush=True)
        else:
            print("eof", flush=True)
    except ConnectionResetError:
        print("reset", flush=True)
    except socket.timeout:
        print("timeout", flush=True)
