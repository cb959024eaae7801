#!/usr/bin/python3
"""Reads binary trace files, written independently of the writer from the format's description, and
prints each record as one line in the form of the tests' recording trace backend:

    start | timeSync <offset> | streamStart <idx> <title> | streamEnd <idx>
    setProperty <idx> <name>=<value> | delProperty <idx> <name>
    message <idx> <text>[ +<payload bytes>] | delLink <idx> <annotation> | tool <tool> <function>
    setLink <src> <srcAnnotation> <dest> <destAnnotation>[ <link flags, newest version only>]

Values: true/false, decimal integers, "text" for strings, enc:<hex> of the whole encoded value
otherwise. Each file starts with a line "file <path>". Options:
    --header      also print the header's fields as "header <field> <value>" lines
    --timestamps  put each record's timestamp (-1 where it has none) before its line, and the
                  calendar time after a timeSync line as " | UTC Y-MM-DD hh:mm:ss (Weekday)"
Exits with status 2 and a message on standard error when a file does not decode to its last byte.
"""
import datetime
import sys

DATES = {"20160816": 0, "20181004": 1, "20191112": 2}
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
HEX = set("0123456789ABCDEF")


class DecodeError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def at_end(self):
        return self.pos == len(self.data)

    def raw(self, count):
        if count < 0 or self.pos + count > len(self.data):
            raise DecodeError("truncated at offset %d" % self.pos)
        out = self.data[self.pos:self.pos + count]
        self.pos += count
        return out

    def byte(self):
        return self.raw(1)[0]

    def boolean(self):
        b = self.byte()
        if b > 1:
            raise DecodeError("bool byte 0x%02x at offset %d" % (b, self.pos - 1))
        return b == 1

    def integer(self):
        head = self.byte()
        if head == 0:
            return 0
        count = head & 0x7F
        if count < 1 or count > 8:
            raise DecodeError("int head 0x%02x at offset %d" % (head, self.pos - 1))
        magnitude = self.raw(count)
        if magnitude[0] == 0:
            raise DecodeError("int with a leading zero byte at offset %d" % (self.pos - count))
        value = int.from_bytes(magnitude, "big")
        if head & 0x80:
            value = -value
        if value < -(1 << 63) or value >= (1 << 63):
            raise DecodeError("int out of range at offset %d" % (self.pos - count - 1))
        return value

    def count(self):
        n = self.integer()
        if n < 0:
            raise DecodeError("negative length at offset %d" % self.pos)
        return n

    def string(self):
        chars = []
        for _ in range(self.count()):
            b = self.byte()
            if b < 0x80:
                chars.append(b)
                continue
            if b > 0x90:
                raise DecodeError("character lead byte 0x%02x at offset %d" % (b, self.pos - 1))
            rest = self.raw(2)
            cp = ((b & 0x7F) << 16) | (rest[0] << 8) | rest[1]
            if cp < 0x80 or cp > 0x10FFFF:
                raise DecodeError("code point 0x%x at offset %d" % (cp, self.pos - 3))
            chars.append(cp)
        return "".join(chr(c) for c in chars)

    def buffer(self):
        return self.raw(self.count())

    def optional(self, read):
        return read() if self.boolean() else None

    def store(self):
        """Members as (name, value or None, nested store or None)."""
        members = []
        for _ in range(self.count()):
            name = self.string()
            value = self.optional(self.string)
            nested = self.optional(self.store)
            members.append((name, value, nested))
        return members

    def identifier(self):
        start = self.pos
        text = self.string()
        if len(text) != 32 or not set(text) <= HEX:
            raise DecodeError("identifier at offset %d" % start)
        return text

    def property_value(self):
        start = self.pos
        kind = self.byte()
        if kind == 0:
            return "true" if self.boolean() else "false"
        if kind == 1:
            return str(self.integer())
        if kind == 2:
            return '"' + self.string() + '"'
        if kind == 3:
            self.buffer()
        elif kind == 4:
            self.store()
        else:
            raise DecodeError("property value type %d at offset %d" % (kind, start))
        return "enc:" + self.data[start:self.pos].hex()


def flattened(members, prefix=""):
    out = []
    for name, value, nested in members:
        path = prefix + name
        if value is not None:
            out.append(path + "=" + value)
        if nested is not None:
            out.extend(flattened(nested, path + "/"))
    return out


def time_text(year, month, day, hour, minute, second):
    weekday = WEEKDAYS[datetime.date(year, month, day).weekday()]
    return "UTC %d-%02d-%02d %02d:%02d:%02d (%s)" % (year, month, day, hour, minute, second, weekday)


def header(r, version_of_type, out):
    if r.raw(4) != b"QJT\0":
        raise DecodeError("magic")
    date = r.string()
    if date not in DATES:
        raise DecodeError("version date %r" % date)
    version = DATES[date]
    if (version == 0) != (version_of_type == 0):
        raise DecodeError("version date %s under the header type byte" % date)
    system = r.identifier()
    trace = r.identifier()
    if r.string() != "QJWO":
        raise DecodeError("tool magic")
    runtime = r.store()
    output = r.store()
    if [m[0] for m in output] != ["trioFlags", "trioTime"] or any(m[1] is None or m[2] for m in output):
        raise DecodeError("trace output information %r" % output)
    flags, when = output[0][1], output[1][1]
    out.append("header version " + date)
    out.append("header system " + system)
    out.append("header trace " + trace)
    out.extend("header runtime " + line for line in flattened(runtime))
    out.append("header trioFlags " + flags)
    out.append("header trioTime " + when)
    try:
        stamp = datetime.datetime.strptime(when[:23], "UTC %Y-%m-%d %H:%M:%S")
    except ValueError:
        raise DecodeError("trioTime %r" % when)
    stamp = stamp.replace(tzinfo=datetime.timezone.utc)
    out.append("header trioTimeEpoch %d" % int(stamp.timestamp()))
    weekday_ok = when == time_text(stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second)
    out.append("header trioTimeWeekday " + ("ok" if weekday_ok else "wrong"))
    return version


def optional_text(text):
    return "-" if text is None else text


def event(r, kind, version):
    """One event record after its type byte: (timestamp or -1, line, calendar time of a timeSync)."""
    if kind == 9:
        tool, function = r.string(), r.string()
        r.optional(r.buffer)
        return -1, "tool %s %s" % (tool, function), None
    timestamp = r.integer()
    if timestamp < 0:
        raise DecodeError("negative timestamp at offset %d" % r.pos)
    if kind == 1:
        if r.integer() != 86400000:
            raise DecodeError("milliseconds per day")
        fields = [r.integer() for _ in range(6)]
        offset = r.integer()
        if not -86400 <= offset <= 86400:
            raise DecodeError("UTC offset %d" % offset)
        try:
            calendar = time_text(*fields)
        except ValueError:
            raise DecodeError("calendar time %r" % fields)
        return timestamp, "timeSync %d" % offset, calendar
    idx = r.integer()
    if idx < 0:
        raise DecodeError("negative stream index at offset %d" % r.pos)
    if kind == 2:
        r.identifier()
        return timestamp, "streamStart %d %s" % (idx, r.string()), None
    if kind == 3:
        return timestamp, "streamEnd %d" % idx, None
    if kind == 4:
        name = r.string()
        return timestamp, "setProperty %d %s=%s" % (idx, name, r.property_value()), None
    if kind == 5:
        return timestamp, "delProperty %d %s" % (idx, r.string()), None
    if kind == 6:
        payload = r.optional(r.buffer)
        line = "message %d %s" % (idx, r.string())
        if payload is not None:
            line += " +%d" % len(payload)
        return timestamp, line, None
    if kind == 7:
        src_annotation = r.optional(r.string)
        dest = r.integer()
        dest_annotation = r.optional(r.string)
        line = "setLink %d %s %d %s" % (idx, optional_text(src_annotation), dest, optional_text(dest_annotation))
        if version == 2:
            link_kind = r.byte()
            if link_kind > 2:
                raise DecodeError("link kind %d" % link_kind)
            line += " %d" % (1 << link_kind)
        return timestamp, line, None
    if kind == 8:
        return timestamp, "delLink %d %s" % (idx, r.string()), None
    raise AssertionError(kind)


def decode(data, with_header, with_timestamps):
    r = Reader(data)
    out = []
    head = []
    first = r.byte()
    if first not in (0x20, 0x30):
        raise DecodeError("header type byte 0x%02x" % first)
    base = first
    version = header(r, 0 if base == 0x20 else 1, head)
    if with_header:
        out.extend(head)
    out.append("-1 start" if with_timestamps else "start")
    last = 8 if base == 0x20 else 9
    while not r.at_end():
        at = r.pos
        type_byte = r.byte()
        kind = type_byte - base
        if kind < 1 or kind > last:
            raise DecodeError("unknown type byte 0x%02x at offset %d" % (type_byte, at))
        timestamp, line, calendar = event(r, kind, version)
        if with_timestamps:
            line = "%d %s" % (timestamp, line)
            if calendar:
                line += " | " + calendar
        out.append(line)
    return out


def main(argv):
    with_header = "--header" in argv
    with_timestamps = "--timestamps" in argv
    paths = [a for a in argv if not a.startswith("--")]
    lines = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            lines.append("file " + path)
            lines.extend(decode(data, with_header, with_timestamps))
        except DecodeError as e:
            sys.stderr.write("%s: %s\n" % (path, e))
            return 2
    sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
