# The IPC frame and message codec the ipc tests' Python peers share, written from the wire format
# alone: codec values, frames, requests, and reading whole frames from a socket.


def enc_int(v):
    neg = v < 0
    m = -v if neg else v
    if m == 0:
        return b'\x00'
    b = m.to_bytes((m.bit_length() + 7) // 8, 'big')
    return bytes([(0x80 if neg else 0) + len(b)]) + b


def enc_string(s):
    out = bytearray(enc_int(len(s)))
    for ch in s:
        c = ord(ch)
        out += bytes([c]) if c < 0x80 else bytes([0x80 + (c >> 16), (c >> 8) & 0xFF, c & 0xFF])
    return bytes(out)


def enc_buffer(b):
    return enc_int(len(b)) + b


def frame(payload):
    n = len(payload)
    length = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([len(length)]) + length + payload


def request(num, name, payload):
    return frame(b'\x01' + enc_int(num) + enc_string(name) + enc_buffer(payload))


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


def dec_int(b, i):
    h = b[i]
    n = h & 0x7F
    v = int.from_bytes(b[i + 1:i + 1 + n], 'big')
    return (-v if h & 0x80 else v), i + 1 + n


def enc_store(members):
    """The legacy binary store of (name, value) pairs; a value is text or a list of pairs."""
    out = bytearray(enc_int(len(members)))
    for name, value in members:
        out += enc_string(name)
        if isinstance(value, str):
            out += b'\x01' + enc_string(value) + b'\x00'
        else:
            out += b'\x00\x01' + enc_store(value)
    return bytes(out)


def store_of_legacy_text(lines):
    """The pairs of "address=value" lines, dotted addresses as nested stores in order."""
    root = []
    for line in lines:
        address, _, value = line.partition('=')
        members = root
        *parents, name = address.split('.')
        for parent in parents:
            found = [v for n, v in members if n == parent and not isinstance(v, str)]
            if not found:
                found = [[]]
                members.append((parent, found[0]))
            members = found[0]
        members.append((name, value))
    return root


def dec_string(b, i):
    n, i = dec_int(b, i)
    chars = []
    for _ in range(n):
        if b[i] < 0x80:
            chars.append(chr(b[i]))
            i += 1
        else:
            chars.append(chr(((b[i] & 0x7F) << 16) | (b[i + 1] << 8) | b[i + 2]))
            i += 3
    return ''.join(chars), i


def dec_store(b, i):
    """The pairs of a legacy binary store at i, and the index after it."""
    n, i = dec_int(b, i)
    members = []
    for _ in range(n):
        name, i = dec_string(b, i)
        value = None
        if b[i]:
            value, i = dec_string(b, i + 1)
        else:
            i += 1
        has_store = b[i]
        i += 1
        if has_store:
            value, i = dec_store(b, i)
        members.append((name, value))
    return members, i
