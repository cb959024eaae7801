# A model of the interfaces file check, apart from the library, for the administration tests.
#   zna_admin_interfaces_model.py files DIR COUNT SEED
# writes COUNT seeded files DIR/fNNNNN (which source earlier ones, patterns over them, missing
# files, a self-sourcing pair, an oversized file, unset variables and command substitutions) and
# prints "NAME 1" or "NAME 0" for each: whether the model passes it.
#   zna_admin_interfaces_model.py glob PATTERN...
# prints, per pattern, the words a "source " line's pattern stands for, one line each, joined
# by "\t": Python's sorted glob matches, or the pattern itself when nothing matches.
import glob
import os
import random
import re
import stat
import sys

sys.dont_write_bytecode = True

NEWLINE = re.compile(r'\r\n|[\n\r\x0b\x0c]')
BLANKS = ' \t\n\x0b\x0c\r'  # White_Space within what the ASCII decoder gives
MAX_DEPTH = 32
MAX_BYTES = 1 << 20
UNSET = '$ZNA_INTERFACES_MODEL_UNSET'


def expand_word(word):
    if not any(c in word for c in '*?['):
        return [word]
    return sorted(glob.glob(word)) or [word]


def expand(text):
    """The words of a source line's text, for the forms the generator writes; None: refused."""
    if '\0' in text or '`' in text or any(form in text for form in ('${', '$(', '$[')):
        return None
    words = []
    for word in text.split():
        if word.startswith('$'):
            continue  # an unset variable: no word
        words += expand_word(word)
    return words


def physical_lines(text):
    lines = NEWLINE.split(text)
    if lines[-1] == '':
        lines.pop()
    return lines


def judge(name, chain):
    if not name or len(chain) >= MAX_DEPTH:
        return False
    try:
        real = os.path.realpath(name, strict=True)
        st = os.stat(real)
    except OSError:
        return False
    if real in chain or not stat.S_ISREG(st.st_mode) or st.st_size > MAX_BYTES:
        return False
    with open(real, 'rb') as f:
        text = ''.join(chr(b) if b < 0x80 else '\ufffd' for b in f.read())
    chain.append(real)
    try:
        return judge_lines(physical_lines(text), chain)
    finally:
        chain.pop()


def judge_lines(lines, chain):
    stanza = [False]

    def check(logical):
        line = logical.strip(BLANKS)
        if not line or line.startswith('#'):
            return True
        folded = line.casefold()
        if folded.startswith(('auto ', 'allow-', 'mapping ')):
            stanza[0] = True
            return True
        if folded.startswith('source '):
            words = expand(line[7:].lstrip(BLANKS))
            return words is not None and all(judge(w, chain) for w in words)
        if folded.startswith('iface '):
            stanza[0] = True
        return stanza[0]

    logical, pending = '', False
    for physical in lines:
        if physical.endswith('\\'):
            logical, pending = logical + physical[:-1], True
            continue
        if not check(logical + physical):
            return False
        logical, pending = '', False
    return not pending or check(logical)


def random_case(rng, word):
    return ''.join(c.upper() if rng.random() < 0.3 else c for c in word)


def source_line(rng, directory, index):
    names = ['%s/f%05d' % (directory, rng.randrange(index)) for _ in range(2)] if index else []
    kind = rng.random()
    if names and kind < 0.45:
        target = names[0]
    elif names and kind < 0.6:
        target = '%s/f%04d[%d-%d]' % (directory, index // 10 if index >= 10 else 0, 0, rng.randrange(4))
    elif names and kind < 0.65:
        target = names[0][:-1] + '?'
    elif kind < 0.72:
        target = '%s/missing%d' % (directory, rng.randrange(3))
    elif kind < 0.8:
        target = UNSET
    elif kind < 0.84:
        target = '$(touch %s/marker)' % directory
    elif kind < 0.9:
        target = rng.choice(['%s/self' % directory, '%s/loop-a' % directory, '%s/big' % directory,
                             '%s/sub' % directory, '%s/good' % directory])
    elif names:
        target = ' '.join(names)
    else:
        target = UNSET
    return random_case(rng, 'source') + rng.choice([' ', '  ', ' \t']) + target


def junk(rng):
    alphabet = [chr(c) for c in range(0x20, 0x7f)] + ['\t', '\0', '\x1c', '\x1f', '\x80', '\xa0', '\xff', '\\']
    return ''.join(rng.choice(alphabet) for _ in range(rng.randrange(12)))


def random_line(rng, directory, index):
    kind = rng.random()
    if kind < 0.25:
        keyword = rng.choice(['auto', 'allow-hotplug', 'mapping', 'iface', 'auto', 'iface'])
        gap = '' if keyword.endswith('-') else rng.choice([' ', ' ', ' ', '\t', ''])
        return rng.choice(['', ' ', '\t']) + random_case(rng, keyword) + gap + rng.choice(['eth0', 'lo inet loopback', ''])
    if kind < 0.45:
        return rng.choice(['  address 192.0.2.1', '\tnetmask 255.255.255.0', 'up ip link set $IFACE up', 'gateway'])
    if kind < 0.55:
        return rng.choice(['# comment', '   #x', '#source /nowhere'])
    if kind < 0.65:
        return rng.choice(['', ' ', '\t', '\\'])
    if kind < 0.75:
        return source_line(rng, directory, index)
    return junk(rng)


def file_bytes(rng, directory, index):
    lines = [random_line(rng, directory, index) for _ in range(rng.randrange(9))]
    out = []
    for line in lines:
        if not line.lstrip().lower().startswith('source') and len(line) > 2 and rng.random() < 0.15:
            cut = rng.randrange(1, len(line))
            out += [line[:cut] + '\\', line[cut:]]
        else:
            out.append(line)
    text = ''
    for line in out:
        text += line + rng.choice(['\n', '\n', '\n', '\r\n', '\r', '\x0b', '\x0c'])
    if out and rng.random() < 0.2:
        text = text[:-1] if not text.endswith('\r\n') else text[:-2]
    return bytes(ord(c) for c in text)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def files(directory, count, seed):
    rng = random.Random(seed)
    write(directory + '/self', ('auto lo\nsource %s/self\n' % directory).encode())
    write(directory + '/loop-a', ('source %s/loop-b\n' % directory).encode())
    write(directory + '/loop-b', ('auto lo\nsource %s/loop-a\n' % directory).encode())
    write(directory + '/good', b'auto lo\niface lo inet loopback\n')
    write(directory + '/big', b'auto lo\n' + b'#' * MAX_BYTES + b'\n')
    os.makedirs(directory + '/sub', exist_ok=True)
    for index in range(count):
        write('%s/f%05d' % (directory, index), file_bytes(rng, directory, index))
    out = []
    for index in range(count):
        name = '%s/f%05d' % (directory, index)
        out.append('f%05d %d' % (index, judge(name, [])))
    print('\n'.join(out))


if sys.argv[1] == 'files':
    files(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    for pattern in sys.argv[2:]:
        print('\t'.join(expand_word(pattern)))
